// SPDX-License-Identifier: MIT
// The host-shaped rows' own program: it replaces nothing of the allocation
// library or of operator new, so that every store runs as in a host's
// program, and needs no benchmark library, so that it builds and runs the
// same on every build. Flags: `--rounds=N` (runs of each store per shape, the
// stores in turn; default 5), `--host-items=N`, `--host-fill=K,K,...`, and,
// named as Google Benchmark's so that the scripts drive this program and
// cp_bench alike, `--benchmark_filter=F` (the rows whose name holds F; a
// leading ^ anchors it at the start, a trailing $ at the end, and
// backslashes escape),
// `--benchmark_list_tests`, `--benchmark_out=FILE` with
// `--benchmark_out_format=json`: {"context": {...}, "benchmarks": [{"name",
// "run_name", "label", "real_time" (ms), "time_unit", counters...}]}.
#include "Host.h"
#include "HostPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using cpbench::host::HasPrefix;
using cpbench::host::HasSuffix;
using cpbench::host::ReportError;

// Where the program runs, for the results' context.
const char* Build() {
#if defined(_WIN32) && defined(_MSC_VER) && defined(_WIN64)
    return "win64-msvc";
#elif defined(_WIN32) && defined(_MSC_VER)
    return "win32-msvc";
#elif defined(_WIN64)
    return "win64";
#elif defined(_WIN32)
    return "win32";
#else
    return "linux";
#endif
}

// A filter as the scripts write it: a part of a name, escaped as a regular
// expression's literal; with ^ at the start of the name, with $ at its end.
struct Filter {
    std::string text;
    bool atStart = false, atEnd = false;

    explicit Filter(const std::string& f) {
        std::size_t i = 0, end = f.size();
        if (i < end && f[i] == '^') atStart = true, ++i;
        if (end > i && f[end - 1] == '$' && (end < 2 || f[end - 2] != '\\')) atEnd = true, --end;
        for (; i < end; ++i) {
            if (f[i] == '\\' && i + 1 < end) ++i;
            text += f[i];
        }
    }
    bool Takes(const std::string& name) const {
        if (atStart && atEnd) return name == text;
        if (atStart) return HasPrefix(name, text);
        if (atEnd) return HasSuffix(name, text);
        return name.find(text) != std::string::npos;
    }
};

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Number(double x) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.17g", x);
    return digits;
}

std::string Context() {
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* t = std::localtime(&now)) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", t);
    std::string context = "{\"date\": " + Quoted(date) + ", \"build\": " + Quoted(Build());
    double load[3];
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) == 3)
            context +=
                ", \"load_avg\": [" + Number(load[0]) + ", " + Number(load[1]) + ", " + Number(load[2]) + "]";
        std::fclose(f);
    }
    return context + "}";
}

std::string Entry(const std::string& name, const cpbench::host::HostResult& r) {
    std::string entry = "{\"name\": " + Quoted(name) + ", \"run_name\": " + Quoted(name) +
                        ", \"label\": " + Quoted(r.label) + ", \"real_time\": " + Number(r.seconds * 1e3) +
                        ", \"time_unit\": \"ms\"";
    for (const auto& counter : r.counters)
        entry += ", " + Quoted(counter.first) + ": " + Number(counter.second);
    return entry + "}";
}

}  // namespace

int main(int argc, char** argv) {
    cpbench::HostOptions options;
    std::string filter, out;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const std::string& flag) { return std::string(arg.c_str() + flag.size()); };
        if (HasPrefix(arg, "--rounds=")) {
            options.rounds = std::max(1, std::atoi(value("--rounds=").c_str()));
        } else if (HasPrefix(arg, "--benchmark_filter=")) {
            filter = value("--benchmark_filter=");
        } else if (HasPrefix(arg, "--benchmark_out=")) {
            out = value("--benchmark_out=");
        } else if (arg == "--benchmark_list_tests" || arg == "--benchmark_list_tests=true") {
            list = true;
        } else if (arg != "--benchmark_out_format=json" && !cpbench::ReadHostFlag(arg, options)) {
            ReportError("cp_host_bench: unknown argument " + arg);
            return 1;
        }
    }
    const Filter take(filter);
    std::vector<cpbench::host::HostRow> rows = cpbench::host::HostRows(options);
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [&](const auto& row) { return !take.Takes(row.name); }),
        rows.end());
    if (list) {
        for (const auto& row : rows) std::printf("%s\n", row.name.c_str());
        return 0;
    }
    std::string json = "{\"context\": " + Context() + ", \"benchmarks\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        cpbench::host::HostResult result;
        rows[i].Run(result);
        std::printf("%-32s %10.2f ms  load %.1f  destroy %.1f ns per property\n", rows[i].name.c_str(),
                    result.seconds * 1e3, result.counters["load"], result.counters["destroy"]);
        json += (i ? ",\n  " : "\n  ") + Entry(rows[i].name, result);
    }
    json += "\n]}\n";
    if (!out.empty()) {
        FILE* f = std::fopen(out.c_str(), "wb");
        if (!f || std::fwrite(json.data(), 1, json.size(), f) != json.size() || std::fclose(f) != 0) {
            ReportError("cp_host_bench: cannot write " + out);
            return 1;
        }
    }
    return 0;
}
