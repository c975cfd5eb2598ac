// Times ifsconvert on generated ASCII STL files of a given number of facets, as a user runs
// it (so through its contained import), and prints the wall time and the peak resident set
// of the programs it started (getrusage RUSAGE_CHILDREN: the tool and its import child).
//
//   convert_bench [--facets N]... [--runs R] [--program PATH]...
//
// With several programs (say a build from before a change) the runs are interleaved and
// the medians printed per program. The files go to a folder below $TMPDIR and are deleted.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A grid of unit squares, two facets each, sharing their corners the way a scan's do.
bool writeStl(const std::string& path, long facets) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
    std::fputs("solid grid\n", out);
    long side = 1;
    while (2 * side * side < facets) ++side;
    long written = 0;
    for (long row = 0; row < side && written < facets; ++row) {
        for (long column = 0; column < side && written < facets; ++column) {
            const double x = static_cast<double>(column), y = static_cast<double>(row);
            const double corners[2][3][2] = {{{x, y}, {x + 1, y}, {x + 1, y + 1}},
                                             {{x, y}, {x + 1, y + 1}, {x, y + 1}}};
            for (int half = 0; half < 2 && written < facets; ++half, ++written) {
                std::fputs("facet normal 0 0 1\n outer loop\n", out);
                for (const auto& c : corners[half])
                    std::fprintf(out, "  vertex %g %g %g\n", c[0], c[1], 0.25 * (c[0] + c[1]));
                std::fputs(" endloop\nendfacet\n", out);
            }
        }
    }
    std::fputs("endsolid grid\n", out);
    return std::fclose(out) == 0;
}

struct Measured {
    bool ok = false;
    double seconds = 0.0;
    long peakKiB = 0;
};

// One run in a fresh child of its own, so that the peak belongs to this run alone.
Measured measure(const std::string& program, const std::string& input, const std::string& output) {
    int report[2];
    if (pipe(report) != 0) return {};
    const pid_t runner = fork();
    if (runner == 0) {
        close(report[0]);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            execl(program.c_str(), program.c_str(), input.c_str(), output.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        Measured m;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        m.peakKiB = usage.ru_maxrss;
        m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!m.ok) std::fprintf(stderr, "convert_bench: %s failed\n", program.c_str());
        _exit(write(report[1], &m, sizeof m) == sizeof m ? 0 : 1);
    }
    close(report[1]);
    Measured m;
    if (read(report[0], &m, sizeof m) != sizeof m) m = {};
    close(report[0]);
    waitpid(runner, nullptr, 0);
    return m;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    std::vector<std::string> programs;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--facets") == 0) sizes.push_back(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--program") == 0) programs.push_back(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: %s [--facets N]... [--runs R] [--program PATH]...\n", argv[0]);
            return 2;
        }
    }
    if (sizes.empty()) sizes.push_back(1000000);
    if (programs.empty()) programs.push_back(IFSCONVERT_PATH);

    const char* root = std::getenv("TMPDIR");
    std::string folder = std::string(root && *root ? root : "/tmp") + "/convert_bench_XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("convert_bench: mkdtemp");
        return 1;
    }
    const std::string input = folder + "/grid.stl", output = folder + "/grid.ifs";
    std::printf("%-10s %-40s %8s %10s %10s\n", "facets", "program", "runs", "median s", "peak MB");
    bool allOk = true;
    for (long facets : sizes) {
        if (!writeStl(input, facets)) {
            std::fprintf(stderr, "convert_bench: cannot write %s\n", input.c_str());
            allOk = false;
            break;
        }
        std::vector<std::vector<double>> seconds(programs.size()), peaks(programs.size());
        for (int run = 0; run < runs; ++run) {
            for (size_t p = 0; p < programs.size(); ++p) {
                const Measured m = measure(programs[p], input, output);
                allOk = allOk && m.ok;
                seconds[p].push_back(m.seconds);
                peaks[p].push_back(static_cast<double>(m.peakKiB) / 1024.0);
            }
        }
        for (size_t p = 0; p < programs.size(); ++p)
            std::printf("%-10ld %-40s %8d %10.2f %10.0f\n", facets, programs[p].c_str(), runs,
                        median(seconds[p]), median(peaks[p]));
        std::fflush(stdout);
        unlink(output.c_str());
        unlink(input.c_str());
    }
    rmdir(folder.c_str());
    return allOk ? 0 : 1;
}
