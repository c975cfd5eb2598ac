#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# writes their seed corpora, and runs every target at the same time (one process each) for
# the given number of seconds (default 30) on a fresh copy of its seeds. Prints for each
# target its executions, coverage (cov: and ft:) and findings, and exits non-zero when any
# target crashed, leaked, timed out or ran out of memory.
#
#   bash tests/fuzz/run.sh          # about 30 s per target
#   bash tests/fuzz/run.sh 600      # the longer run: 10 minutes per target
#
# The build folder is build/fuzz unless IFSVIEW_FUZZ_BUILD names another one. Findings
# (the reproducing inputs) are kept in BUILD/findings/TARGET/, the logs in BUILD/logs/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-30}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi
build=${IFSVIEW_FUZZ_BUILD:-build/fuzz}
targets=(fuzz_reader fuzz_raster fuzz_pipeline fuzz_companion_path fuzz_import_model fuzz_gltf_layout
    fuzz_import_file fuzz_texture)
# Per input: at most 10 s, at most 2 GiB resident (also the largest single allocation).
fuzz_options=(-timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1)

echo "=== fuzz build ($build) ==="
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DIFSVIEW_FUZZ=ON -DIFSVIEW_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" ifs_fuzz_seeds

rm -rf "$build/seeds" "$build/corpus" "$build/logs"
"$build/tests/fuzz/ifs_fuzz_seeds" "$build/seeds"
# The path rule's seeds: a folder, a line break, a name as loaders ask for one.
mkdir -p "$build/seeds/companion_path"
i=0
for name in model.mtl sub/deeper/m.mtl ../secret.mtl ../../../../../../etc/passwd /etc/passwd \
        /tmp/in/../in/model.mtl /tmp/inside/x /tmp/in//./a//b/.. "" . .. ...; do
    printf '/tmp/in\n%s' "$name" >"$build/seeds/companion_path/$i"
    i=$((i + 1))
done
printf '/\n/a' >"$build/seeds/companion_path/root"
printf 'relative\nx' >"$build/seeds/companion_path/relative-folder"
# The scene target starts from nothing: every byte string is a scene.
mkdir -p "$build/seeds/import_model"
mkdir -p "$build/logs"

echo "=== fuzzing ${#targets[@]} targets for $seconds s each ==="
pids=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus"
    rm -rf "$findings"
    mkdir -p "$findings"
    if compgen -G "$build/seeds/${target#fuzz_}/*" >/dev/null; then
        cp "$build/seeds/${target#fuzz_}/"* "$corpus/"
    fi
    # assimp leaks on some broken files; the import's child ends with its leaks, and only
    # the reads, writes and checks of this program are the target's to judge.
    leaks=1
    [ "$target" = fuzz_import_file ] && leaks=0
    ASAN_OPTIONS=detect_leaks=$leaks "$build/tests/fuzz/$target" "${fuzz_options[@]}" \
        -detect_leaks=$leaks -max_total_time="$seconds" -artifact_prefix="$findings/" "$corpus" \
        >"$build/logs/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log="$build/logs/$target.log"
    findings="$build/findings/$target"
    code=0
    wait "${pids[$i]}" || code=$?

    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    found=$(find "$findings" -type f | wc -l)
    echo "$target: ${executions:-0} executions, ${coverage:-no coverage reported}, findings: $found, exit $code"
    if [ "$code" -ne 0 ] || [ "$found" -ne 0 ]; then
        status=1
        find "$findings" -type f -printf '  finding: %p\n'
        grep -E 'ERROR|SUMMARY|runtime error|fuzz_[a-z]*: ' "$log" | head -n 20 | sed 's/^/  /' || true
        echo "  log: $log"
    fi
done
exit $status
