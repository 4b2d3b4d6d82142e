// SPDX-License-Identifier: MIT
// The host-shaped workloads: synthetic shapes and the ones read from files.
#include "HostWorkload.h"

#include "Host.h"
#include "NameSets.h"

#if !defined(_WIN32)
#  include <glob.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace cpbench {
namespace host {

namespace {

// Short names of 4 to 8 bytes, and the fields of a package record (7 to 14 bytes).
const char* const kShortNames[] = {"name",   "size",   "owner",   "layer",   "color",
                                   "weight", "status", "created", "comment", "modified"};
// Synthetic picks from either table with `j % 10`, so both must keep at least ten entries.
const char* const kRealNames[] = {"Package", "Version",     "Installed-Size", "Maintainer", "Architecture",
                                  "Depends", "Description", "Homepage",       "Section",    "Priority"};

// Odd, so a bijection on 32 bits: distinct items get distinct keys, spread as a host's ids are.
std::uint32_t Scatter(std::uint32_t i) { return (i + 1u) * 2654435761u; }

// Fills a HostData in order: Item opens an item, the field calls after it belong to that item, and
// the next Item or Finish closes it. Item i's fields are thus fields[first[i]] up to, but not
// including, fields[first[i + 1]].
class Builder {
public:
    explicit Builder(HostData& data) : data_(data) {}

    // An id is the name's index in data_.names, given in order of first use; a name met again gets
    // its old id.
    std::uint32_t Intern(const std::string& name) {
        const auto at = ids_.find(name);
        if (at != ids_.end()) return at->second;
        const auto id = static_cast<std::uint32_t>(data_.names.size());
        data_.names.push_back(name);
        ids_.emplace(name, id);
        return id;
    }
    void Item(std::uint32_t key) {
        data_.keys.push_back(key);
        data_.first.push_back(data_.fields.size());
    }
    void Int(std::uint32_t name, int v) { data_.fields.push_back({name, ValueKind::Int, v, 0.0, 0}); }
    void Double(std::uint32_t name, double v) { data_.fields.push_back({name, ValueKind::Double, 0, v, 0}); }
    // The field keeps the text's offset in the arena, not a pointer, so it stays right when the
    // arena grows. The offset has 32 bits, which limits the arena to 4 GiB. The NUL lets readers
    // take the text as a C string.
    void Text(std::uint32_t name, const char* bytes, std::size_t length) {
        const auto at = static_cast<std::uint32_t>(data_.arena.size());
        data_.arena.insert(data_.arena.end(), bytes, bytes + length);
        data_.arena.push_back('\0');
        data_.fields.push_back({name, ValueKind::Text, 0, 0.0, at});
        ++data_.texts;
    }
    // Adds the closing entry, so that `first` has one more entry than `keys`. Call it once, after
    // the last field; without it the last item has no end.
    void Finish() { data_.first.push_back(data_.fields.size()); }

private:
    HostData& data_;
    std::map<std::string, std::uint32_t> ids_;
};

void Synthetic(const HostShape& s, HostData& data) {
    Builder b(data);
    std::vector<std::uint32_t> ids;
    const NameSet set = MakeNameSet(s.nameSet, static_cast<std::size_t>(s.names));
    for (const std::string& name : set.names) ids.push_back(b.Intern(name));
    // Tops up the ids when the name set gave fewer than s.names. From the eleventh name on a
    // number keeps them distinct: j = 12 gives "owner1" among the short names.
    for (int j = static_cast<int>(ids.size()); j < s.names; ++j) {
        const int n = j % 10;
        std::string name = s.realNames ? kRealNames[n] : kShortNames[n];
        if (j >= 10) name += Decimal(j / 10);
        ids.push_back(b.Intern(name));
    }
    // Nine bytes a field are enough: of every four fields two are numbers, and the two texts take
    // at most 8 and 25 bytes with their NULs, 33 of the 36 reserved.
    data.arena.reserve(static_cast<std::size_t>(s.items) * static_cast<std::size_t>(s.names) * 9);
    data.fields.reserve(static_cast<std::size_t>(s.items) * static_cast<std::size_t>(s.names));
    char text[32];
    for (int i = 0; i < s.items; ++i) {
        const auto u = static_cast<std::uint32_t>(i);
        b.Item(s.scattered ? Scatter(u) : u + 1u);
        for (int j = 0; j < s.names; ++j) {
            // The type follows from the name's position, so a name has the same type in every
            // item. Ten names give three integers, three doubles and four texts.
            switch (j % 4) {
                case 0:
                    b.Int(ids[j], i * 7 + j);
                    break;
                case 1:
                    // Multiples of 0.125 are exact in binary: i = 3, j = 5 gives 3.625.
                    b.Double(ids[j], i + j * 0.125);
                    break;
                case 2: {
                    // A short text of at most 7 bytes: j = 2, u = 5 gives "c5".
                    const int n = std::snprintf(text, sizeof text, "%c%u", 'a' + j % 26, u % 1000000u);
                    b.Text(ids[j], text, static_cast<std::size_t>(n));
                    break;
                }
                default: {
                    // Always 24 characters, more than the common std::string implementations hold
                    // without a heap block. For u = 1, j = 3 it is "00009e3a-000000000000001".
                    const int n = std::snprintf(text, sizeof text, "%08x-%015u", u * 40503u + j, u);
                    b.Text(ids[j], text, static_cast<std::size_t>(n));
                    break;
                }
            }
        }
    }
    b.Finish();
    data.source = s.nameSet.empty() ? "synthetic" : "synthetic, " + std::string(NameSetWhat(s.nameSet));
}

bool Readable(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The files a host reading the package indexes would read. The Windows builds
// read the installed packages' file only: under Wine the current drive is the
// Linux root's, so the same path names the same file.
std::vector<std::string> IndexFiles() {
    std::vector<std::string> files;
#if !defined(_WIN32)
    // Zeroed, so that globfree has a defined state to work on even when glob fails.
    glob_t found{};
    if (glob("/var/lib/apt/lists/*_Packages", 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) files.emplace_back(found.gl_pathv[i]);
    }
    globfree(&found);
#endif
    // Only a fallback: when package lists were found, the installed packages are not added to
    // them.
    if (files.empty() && Readable("/var/lib/dpkg/status")) files.emplace_back("/var/lib/dpkg/status");
    return files;
}

// Reads the next line of `f` into `line`, without its end; false at the end.
// One string serves every line, as std::getline's would.
bool ReadLine(FILE* f, std::string& line) {
    line.clear();
    char chunk[4096];
    // A line longer than the chunk is joined over several passes: 5000 bytes with the newline come
    // as 4095 and 905.
    while (std::fgets(chunk, sizeof chunk, f)) {
        line += chunk;
        if (line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    // A last line without a newline still counts. An empty line has returned true above, so false
    // means the end of the file.
    return !line.empty();
}

// Adds the records of a package index as items: "Name: value" lines, a line
// that starts with a blank continuing the field before it, records separated
// by empty lines. A name appears once per item, in a store as in a record.
void ReadRecords(const std::string& path, Builder& b, std::uint32_t& key) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return;
    std::string line, name, value;
    std::vector<std::uint32_t> seen;
    bool open = false;
    // Stores the pending field. A field can be stored only once the next field, an empty line or
    // the end of the file shows that no continuation follows.
    auto field = [&] {
        if (name.empty()) return;
        const std::uint32_t id = b.Intern(name);
        // The first value of a repeated name wins. A second one would make the stores' Load abort,
        // since adding a name twice to a key fails there.
        if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
            seen.push_back(id);
            if (name == "Installed-Size" || name == "Size") {
                b.Int(id, std::atoi(value.c_str()));
            } else {
                b.Text(id, value.data(), value.size());
            }
        }
        // An empty name means nothing is pending, so further calls do nothing and stray
        // continuation lines are dropped.
        name.clear();
    };
    while (ReadLine(in, line)) {
        if (line.empty()) {
            field();
            // The next item is opened only by the next line with a colon, so several empty lines
            // in a row add no items.
            open = false;
        } else if (line[0] == ' ' || line[0] == '\t') {
            if (!name.empty()) value.append("\n").append(line.data() + 1, line.size() - 1);
        } else {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            // Must run before name and value are overwritten below.
            field();
            if (!open) {
                // The caller's counter runs on through all files, so records of different files
                // never share a key.
                b.Item(key++);
                seen.clear();
                open = true;
            }
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            name.assign(line.data(), colon);
            value.assign(line.data() + v, line.size() - v);
        }
    }
    // The last record may end without an empty line after it.
    field();
    std::fclose(in);
}

// Field names of a package record with a typical text length each (0: an integer).
struct SyntheticField {
    const char* name;
    int length;
};
const SyntheticField kRecordFields[] = {
    {"Package", 14},     {"Version", 10}, {"Installed-Size", 0}, {"Maintainer", 40},
    {"Architecture", 5}, {"Depends", 90}, {"Description", 60},   {"Homepage", 36},
    {"Section", 6},      {"Priority", 8}, {"Source", 14},        {"Filename", 70},
    {"Size", 0},         {"MD5sum", 32},  {"SHA256", 64},        {"Description-md5", 32},
    {"Tag", 80}};

void Debian(const HostShape& s, HostData& data) {
    Builder b(data);
    const auto files = IndexFiles();
    std::uint32_t key = 1;
    for (const auto& f : files) ReadRecords(f, b, key);
    const std::size_t records = data.keys.size();
    if (records == 0) {
        char text[128];
        for (int i = 0; i < s.items; ++i) {
            b.Item(static_cast<std::uint32_t>(i) + 1u);
            for (const auto& f : kRecordFields) {
                const std::uint32_t name = b.Intern(f.name);
                if (f.length == 0) {
                    b.Int(name, (i * 37) % 100000);
                } else {
                    // Lengths vary by a quarter either way around the typical one.
                    const int n = f.length * 3 / 4 + (i * 7 + f.length) % (f.length / 2 + 1);
                    // The width is a minimum, so `written`, not n, is the length. With length 5
                    // and i = 7, n is 3 + 54 % 3 = 3 and the text "007". The cap of 120 keeps the
                    // padding within the buffer.
                    const int written = std::snprintf(text, sizeof text, "%0*d", std::min(n, 120), i);
                    b.Text(name, text, static_cast<std::size_t>(written));
                }
            }
        }
        b.Finish();
        data.source = "synthetic package records";
        return;
    }
    // Further copies of the records under new keys; their texts are the first copy's bytes.
    const std::size_t copies = (static_cast<std::size_t>(s.items) + records - 1) / records;
    const std::size_t fields = data.fields.size();
    data.keys.reserve(records * copies);
    data.first.reserve(records * copies + 1);
    data.fields.reserve(fields * copies);
    // Only whole copies are made, so the item count is rounded up: 1000 items asked of 300 records
    // give 4 copies, 1200 items. With fewer items asked than there are records, all records stay.
    for (std::size_t copy = 1; copy < copies; ++copy) {
        for (std::size_t r = 0; r < records; ++r) {
            data.keys.push_back(key++);
            data.first.push_back(data.fields.size());
            // Finish has not run yet, so the last record's end is the field count taken before
            // copying.
            const std::size_t end = r + 1 < records ? data.first[r + 1] : fields;
            for (std::size_t f = data.first[r]; f < end; ++f) data.fields.push_back(data.fields[f]);
        }
    }
    // The copied fields bypassed Builder::Text, which counts the texts, so they are counted here.
    for (std::size_t f = fields; f < data.fields.size(); ++f)
        if (data.fields[f].kind == ValueKind::Text) ++data.texts;
    b.Finish();
    data.source =
        (files.size() == 1 ? files[0] : Decimal(static_cast<long long>(files.size())) + " package indexes") +
        ", " + Decimal(static_cast<long long>(records)) + " records";
    if (copies > 1) data.source += " x " + Decimal(static_cast<long long>(copies));
}

}  // namespace

// The debian shape has 0 names because its fields come from the records or from kRecordFields.
std::vector<HostShape> HeadlineShapes(int items) {
    using S = HostShape::Source;
    return {
        {"seq.short", S::Synthetic, false, false, items, 10},
        {"seq.real", S::Synthetic, false, true, items, 10},
        {"scatter.short", S::Synthetic, true, false, items, 10},
        {"scatter.real", S::Synthetic, true, true, items, 10},
        {"debian", S::Debian, false, true, items, 0},
    };
}

std::vector<HostShape> NameShapes(int items) {
    std::vector<HostShape> out;
    for (const char* set : NameSetIds()) {
        if (std::string(set) == "real") continue;  // seq.real, scatter.real and debian
        out.push_back(
            {std::string("names.") + set, HostShape::Source::Synthetic, false, false, items, 10, set});
    }
    return out;
}

std::vector<HostShape> FillShapes(const std::vector<int>& keys) {
    std::vector<HostShape> out;
    // The key count is part of the id because DataFor compares ids alone; two sizes under one id
    // would share the first one's data.
    for (int k : keys) out.push_back({"fill:" + Decimal(k), HostShape::Source::Synthetic, true, false, k, 8});
    return out;
}

HostData MakeHostData(const HostShape& shape) {
    HostData data;
    if (shape.source == HostShape::Source::Debian) {
        Debian(shape, data);
    } else {
        Synthetic(shape, data);
    }
    // The stores' Walk visits the keys in order and each key's properties by name, taking one kind
    // per property from this list. Sorting each item's fields by name keeps the two in step: name
    // (Int), size (Double), owner (Text) become Int, Text, Double.
    data.walkKinds.reserve(data.fields.size());
    std::vector<const Field*> item;
    for (std::size_t i = 0; i < data.Items(); ++i) {
        item.clear();
        for (std::size_t f = data.first[i]; f < data.first[i + 1]; ++f) item.push_back(&data.fields[f]);
        std::sort(item.begin(), item.end(),
                  [&](const Field* a, const Field* b) { return data.names[a->name] < data.names[b->name]; });
        for (const Field* f : item) data.walkKinds.push_back(f->kind);
    }
    return data;
}

}  // namespace host
// Returns false, with options untouched, when arg is none of these flags. A known flag with a bad
// value still returns true.
bool ReadHostFlag(const std::string& arg, HostOptions& options) {
    auto value = [&](const char* flag) -> const char* {
        const std::size_t n = std::strlen(flag);
        return host::HasPrefix(arg, flag) ? arg.c_str() + n : nullptr;
    };
    if (const char* items = value("--host-items=")) {
        // Text that is no number reads as 0 and is raised to 1.
        options.items = std::max(1, std::atoi(items));
    } else if (const char* fill = value("--host-fill=")) {
        options.fill.clear();
        for (const char* p = fill; *p;) {
            char* end = nullptr;
            const long k = std::strtol(p, &end, 10);
            // No digits were read, so p would never advance. The sizes before this point are kept:
            // "100,0,5000x7" gives 100 and 5000, the 0 being dropped below.
            if (end == p) break;
            if (k > 0) options.fill.push_back(static_cast<int>(k));
            p = *end == ',' ? end + 1 : end;
        }
    } else if (const char* rounds = value("--host-rounds=")) {
        options.rounds = std::max(1, std::atoi(rounds));
    } else {
        return false;
    }
    return true;
}

}  // namespace cpbench
