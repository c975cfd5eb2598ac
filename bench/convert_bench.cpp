// Times ifsconvert on generated ASCII STL files of a given number of facets, as a user runs
// it (so through its contained import), and prints the wall time, the peak resident set
// of the programs it started (getrusage RUSAGE_CHILDREN: the tool and its import child),
// and that of the tool alone (its VmHWM, read all along), which holds the child's reply:
// beside the reply's size (the IFS file's, within a few hundred bytes) and the share of
// the tool's peak above that of a one-facet run that the reply takes.
//
//   convert_bench [--facets N]... [--runs R] [--program PATH]...
//
// With several programs (say a build from before a change) the runs are interleaved and
// the medians printed per program. The files go to a folder below $TMPDIR and are deleted.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    long toolPeakKiB = 0;  // the tool's process alone
};

// The process's VmHWM in KiB, or -1 once it is gone.
long peakOf(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* status = std::fopen(path, "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kib;
}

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
        // The tool's peak is read until it ends; it only grows, and the tool writes its
        // output after the reply, so the last reading is the peak.
        Measured m;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) != child) {
            const long kib = peakOf(child);
            if (kib > 0) m.toolPeakKiB = kib;
            usleep(2000);
        }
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
    // The tool's own share: its peak for one facet.
    if (!writeStl(input, 1)) {
        std::fprintf(stderr, "convert_bench: cannot write %s\n", input.c_str());
        return 1;
    }
    const long smallPeakKiB = measure(programs[0], input, output).toolPeakKiB;
    std::printf("%-10s %-40s %6s %9s %9s %10s %9s %12s\n", "facets", "program", "runs", "median s",
                "peak MB", "tool MB", "reply MB", "tool/reply");
    bool allOk = true;
    for (long facets : sizes) {
        if (!writeStl(input, facets)) {
            std::fprintf(stderr, "convert_bench: cannot write %s\n", input.c_str());
            allOk = false;
            break;
        }
        std::vector<std::vector<double>> seconds(programs.size()), peaks(programs.size()),
            toolPeaks(programs.size());
        double replyMB = 0.0;
        for (int run = 0; run < runs; ++run) {
            for (size_t p = 0; p < programs.size(); ++p) {
                const Measured m = measure(programs[p], input, output);
                allOk = allOk && m.ok;
                seconds[p].push_back(m.seconds);
                peaks[p].push_back(static_cast<double>(m.peakKiB) / 1024.0);
                toolPeaks[p].push_back(static_cast<double>(m.toolPeakKiB) / 1024.0);
                struct stat info;
                if (stat(output.c_str(), &info) == 0) replyMB = static_cast<double>(info.st_size) / (1 << 20);
            }
        }
        for (size_t p = 0; p < programs.size(); ++p) {
            const double toolMB = median(toolPeaks[p]);
            std::printf("%-10ld %-40s %6d %9.2f %9.0f %10.1f %9.1f %12.2f\n", facets, programs[p].c_str(),
                        runs, median(seconds[p]), median(peaks[p]), toolMB, replyMB,
                        (toolMB - static_cast<double>(smallPeakKiB) / 1024.0) / replyMB);
        }
        std::fflush(stdout);
        unlink(output.c_str());
        unlink(input.c_str());
    }
    rmdir(folder.c_str());
    return allOk ? 0 : 1;
}
