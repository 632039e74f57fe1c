// Start-up of the real program, from the moment it is started until its main
// window has painted the topic tree, and until the document rows are read,
// with the library warm or evicted from the page cache. The program says
// when it gets there when SCRIVARA_TIMING is set (on the system's monotonic
// clock, as this benchmark reads it before starting the program). Also
// reads the program's resident memory once it has started, and the CPU time
// it has used by each step (which other processes on a busy machine do not
// inflate, unlike the wall clock).
//   scrivara-startup-bench PROGRAM [--runs N] [--cold none|library|all]
// PROGRAM is the program in the folder of the library to open; DISPLAY must
// name a running X server (xvfb-run gives one).
//   --cold library  evicts vorn.dat from the page cache before each run
//   --cold all      drops the whole page cache (needs root), so the program
//                   and its libraries are read from disk too
#include <QByteArray>
#include <QFileInfo>
#include <QVector>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool evictFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0) return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

bool dropPageCache() {
    ::sync();
    FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f) return false;
    const bool ok = std::fputs("3\n", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

double statusMb(pid_t pid, const char* field) {
    FILE* f =
        std::fopen(QByteArray("/proc/").append(QByteArray::number(pid)).append("/status"), "r");
    if (!f) return -1;
    char line[256];
    double mb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            mb = std::atof(line + std::strlen(field)) / 1024.0;
    std::fclose(f);
    return mb;
}

struct Run {
    std::map<std::string, double> at;  // step -> ms after the start
    std::map<std::string, double> cpu; // step -> CPU ms the program has used
    double rss = -1, hwm = -1;
};

// Starts the program, waits for the tree's paint and the document rows, then
// ends it. Steps it does not reach within `limitMs` are missing.
Run runOnce(const QByteArray& program, double limitMs) {
    Run run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return run;
    const double started = nowMs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv("SCRIVARA_TIMING", "1", 1);
        ::execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    QByteArray pending;
    while (!(run.at.count("tree-painted") && run.at.count("documents-read")) &&
           nowMs() - started < limitMs) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 3 && parts[0] == "scrivara-timing") {
                run.at[parts[1].toStdString()] = parts[2].toDouble() - started;
                if (parts.size() >= 4) run.cpu[parts[1].toStdString()] = parts[3].toDouble();
            } else if (!line.contains("XDG_RUNTIME_DIR"))
                std::fprintf(stderr, "  program: %s\n", line.constData());
        }
    }
    // Settled: what the program holds once it has started.
    ::usleep(500 * 1000);
    run.rss = statusMb(pid, "VmRSS:");
    run.hwm = statusMb(pid, "VmHWM:");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(pipeFds[0]);
    return run;
}

void print(const char* what, QVector<double> v, const char* unit) {
    if (v.isEmpty()) {
        std::printf("  %-40s not reached\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("  %-40s %8.1f / %8.1f / %8.1f %s\n", what, v.first(), v[v.size() / 2], v.last(),
                unit);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scrivara-startup-bench PROGRAM [--runs N] "
                             "[--cold none|library|all]\n");
        return 2;
    }
    const QByteArray program =
        QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toLocal8Bit();
    int runs = 5;
    QByteArray cold = "none";
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--cold")) cold = argv[i + 1];
    }
    const QByteArray library =
        QFileInfo(QString::fromLocal8Bit(program)).absolutePath().toLocal8Bit() + "/vorn.dat";
    if (!QFileInfo::exists(QString::fromLocal8Bit(library)) || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "scrivara-startup-bench: needs %s and an X server in DISPLAY\n",
                     library.constData());
        return 2;
    }
    std::printf("start-up of %s, %d runs, page cache: %s (min / median / max)\n",
                program.constData(), runs,
                cold == "none"      ? "warm"
                : cold == "library" ? "library evicted"
                                    : "all dropped");
    // A first run fills the page cache and is not counted when warm.
    if (cold == "none") runOnce(program, 60000);
    std::map<std::string, QVector<double>> steps, cpu;
    QVector<double> rss, hwm;
    for (int i = 0; i < runs; ++i) {
        if (cold == "library" && !evictFile(library)) {
            std::fprintf(stderr, "cannot evict %s\n", library.constData());
            return 1;
        }
        if (cold == "all" && !dropPageCache()) {
            std::fprintf(stderr, "cannot drop the page cache (root only)\n");
            return 1;
        }
        const Run r = runOnce(program, 60000);
        std::printf("  run %d:", i + 1);
        for (const auto& [step, ms] : r.at) {
            steps[step] << ms;
            std::printf(" %s %.0f", step.c_str(), ms);
        }
        for (const auto& [step, ms] : r.cpu)
            cpu[step] << ms;
        std::printf(" ms, %.1f MB resident\n", r.rss);
        rss << r.rss;
        hwm << r.hwm;
    }
    print("program's main() reached", steps["main"], "ms");
    print("tree painted with its topics", steps["tree-painted"], "ms");
    print("document rows read (list usable)", steps["documents-read"], "ms");
    // CPU time: the work done, whatever else the machine was running.
    print("CPU time used until the tree painted", cpu["tree-painted"], "ms");
    print("CPU time used until the rows were read", cpu["documents-read"], "ms");
    print("resident after start (VmRSS)", rss, "MB");
    print("peak resident during start (VmHWM)", hwm, "MB");
    return steps["tree-painted"].size() == runs ? 0 : 1;
}
