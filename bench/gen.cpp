// Writes a deterministic configuration file of at least the given size in
// one of velmo's formats: the same run of service entries in each, with
// mixed-case keys, nested tables, lists, numbers, booleans and, where the
// format has them, comments, quoting and references.
//
//   gen FORMAT BYTES OUTPUT
//   gen FORMAT clash|distinct COUNT OUTPUT
//
// The second form writes COUNT keys into one table: with "clash" every key
// is a different spelling (by letter case) of one key, so all fold alike;
// with "distinct" keys of the same length and the same mix of cases, which
// all fold apart.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds no quote or backslash, so every writer can put it between its own quotes, or leave it
// bare, without escaping it.
const char* kDescription = "Deterministic filler text for one entry, about as long as a real description";

// What the writers share for one service entry. ratio is kept as text, so all formats spell the
// number the same way and no floating-point formatting comes in.
struct Entry {
    unsigned long i;
    std::string name;
    unsigned port;
    bool enabled;
    const char* ratio;
};

// Everything follows from i alone, which keeps the output repeatable. For i = 7 the name is
// "service-7", the port 1031, enabled is true (7 % 3 is 1) and the ratio "1.5" (7 % 4 is 3). Ports
// stay within 1024 to 51023 and start over at i = 50000.
Entry entry(unsigned long i) {
    static const char* ratios[] = {"0.25", "0.5", "0.75", "1.5"};
    return {i, "service-" + std::to_string(i), static_cast<unsigned>(1024 + i % 50000), i % 3 != 0, ratios[i % 4]};
}

// The separator goes before an entry, not after it: the first call opens the outer object, later
// ones write the comma. The entry stops without a newline or comma, so the format's tail can close
// the object directly.
void json(std::string& out, const Entry& e, bool first) {
    out += first ? "{\n" : ",\n";
    out += "  \"Svc" + std::to_string(e.i) + "\": {\n";
    out += "    \"Name\": \"" + e.name + "\",\n";
    out += "    \"Description\": \"" + std::string(kDescription) + " \\\"quoted\\\"\",\n";
    out += "    \"Port\": " + std::to_string(e.port) + ",\n";
    out += std::string("    \"Enabled\": ") + (e.enabled ? "true" : "false") + ",\n";
    out += std::string("    \"Ratio\": ") + e.ratio + ",\n";
    out += "    \"Tags\": [\"alpha\", \"beta\", \"gamma\"],\n";
    out += "    \"Limits\": {\"CPU\": 2, \"Memory\": \"512Mi\", \"Extra\": null}\n";
    out += "  }";
}

// Limits has no Extra here because TOML has no null. It is an inline table, so the keys stay under
// this entry's header, and Memory uses the single-quoted literal form to bring in a second kind of
// string.
void toml(std::string& out, const Entry& e, bool) {
    const std::string s = "Svc" + std::to_string(e.i);
    out += "# entry " + std::to_string(e.i) + "\n";
    out += "[" + s + "]\n";
    out += "Name = \"" + e.name + "\"\n";
    out += "Description = \"" + std::string(kDescription) + " \\\"quoted\\\"\"\n";
    out += "Port = " + std::to_string(e.port) + "\n";
    out += std::string("Enabled = ") + (e.enabled ? "true" : "false") + "\n";
    out += std::string("Ratio = ") + e.ratio + "\n";
    out += "Tags = [\"alpha\", \"beta\", \"gamma\"]\n";
    out += "Limits = { CPU = 2, Memory = '512Mi' }\n\n";
}

// Indentation carries the nesting. Tags is written in block style and Limits in flow style, so
// both ways of writing a collection occur in every entry.
void yaml(std::string& out, const Entry& e, bool) {
    out += "# entry " + std::to_string(e.i) + "\n";
    out += "Svc" + std::to_string(e.i) + ":\n";
    out += "  Name: " + e.name + "\n";
    out += "  Description: \"" + std::string(kDescription) + " \\\"quoted\\\"\"\n";
    out += "  Port: " + std::to_string(e.port) + "\n";
    out += std::string("  Enabled: ") + (e.enabled ? "true" : "false") + "\n";
    out += std::string("  Ratio: ") + e.ratio + "\n";
    out += "  Tags:\n    - alpha\n    - beta\n    - gamma\n";
    out += "  Limits: {CPU: 2, Memory: 512Mi, Extra: null}\n";
}

// There are no tables here, so nesting is spelled into dotted keys that all begin with the entry's
// prefix. The separators vary on purpose of coverage: " = ", ": " and "=".
void properties(std::string& out, const Entry& e, bool) {
    const std::string s = "svc" + std::to_string(e.i) + ".";
    out += "# entry " + std::to_string(e.i) + "\n";
    out += s + "Name = " + e.name + "\n";
    // The backslash before the line break carries the value on to the next line.
    out += s + "Description: " + kDescription + " \\\n    continued\n";
    out += s + "Port=" + std::to_string(e.port) + "\n";
    out += s + "Enabled = " + (e.enabled ? "true" : "false") + "\n";
    out += s + "Ratio = " + e.ratio + "\n";
    out += s + "Url = http://${" + s + "Name}:${" + s + "Port}/caf\\u00e9\n";
    out += s + "Limits.CPU = 2\n";
    out += s + "Limits.Memory = 512Mi\n";
}

// The entry and its Limits are blocks, so neither has an equals sign before the brace. Both
// closing braces are written here, which is why the format needs no tail.
void hcl(std::string& out, const Entry& e, bool) {
    out += "# entry " + std::to_string(e.i) + "\n";
    out += "Svc" + std::to_string(e.i) + " {\n";
    out += "  Name = \"" + e.name + "\"\n";
    out += "  Description = \"" + std::string(kDescription) + " \\\"quoted\\\"\"\n";
    out += "  Port = " + std::to_string(e.port) + "\n";
    out += std::string("  Enabled = ") + (e.enabled ? "true" : "false") + "\n";
    out += std::string("  Ratio = ") + e.ratio + "\n";
    out += "  Tags = [\"alpha\", \"beta\", \"gamma\"]\n";
    out += "  Limits {\n    CPU = 2\n    Memory = \"512Mi\"\n  }\n}\n";
}

// Spreads the syntax variants over one entry: double, single and no quotes, an export prefix,
// spaces around the equals sign, a colon as separator and a comment after a value. Tags is one
// comma-joined string rather than a list.
void dotenv(std::string& out, const Entry& e, bool) {
    const std::string s = "SVC" + std::to_string(e.i) + "_";
    out += "# entry " + std::to_string(e.i) + "\n";
    out += s + "Name=" + e.name + "\n";
    out += s + "Description=\"" + kDescription + " \\\"quoted\\\"\"\n";
    out += "export " + s + "Port = " + std::to_string(e.port) + " # the port\n";
    out += s + "Enabled: " + (e.enabled ? "true" : "false") + "\n";
    out += s + "Ratio=" + e.ratio + "\n";
    out += s + "Tags='alpha,beta,gamma'\n";
    out += s + "Limits.CPU=2\n";
    out += s + "Limits.Memory=512Mi\n";
}

// Values are bare, so the description goes without the quoted part that other writers add, and
// Tags is one comma-joined string.
void ini(std::string& out, const Entry& e, bool) {
    out += "; entry " + std::to_string(e.i) + "\n";
    out += "[Svc" + std::to_string(e.i) + "]\n";
    out += "Name = " + e.name + "\n";
    out += "Description = " + std::string(kDescription) + "\n";
    out += "Port = " + std::to_string(e.port) + "\n";
    out += std::string("Enabled: ") + (e.enabled ? "true" : "false") + "\n";
    out += std::string("Ratio = ") + e.ratio + "\n";
    out += "Tags = alpha,beta,gamma\n";
    out += "Limits.CPU = 2\n\n";
}

// One row per format. In a sized file the entries made by write stand between head and tail; a
// one-table file uses the three key fields instead.
struct Format {
    const char* name;
    void (*write)(std::string&, const Entry&, bool);
    const char* head;
    const char* tail;
    const char* keyHead;  // a one-table file of keys: before, between and after them
    const char* keyLine;  // printf format of one line, given the key
    const char* keyTail;
};

// Key number i of a one-table file: 19 letters whose cases spell i in binary
// (2^19 spellings); distinct keys also spell i in base 26 in their last four
// letters (26^4 keys).
std::string foldKey(unsigned long i, bool distinct) {
    // The base must stay all lower-case letters, since the case loop below works out capitals from
    // the distance to 'a'.
    std::string key = "settingsforonetable";
    if (distinct) {
        // Fills the last four letters from the right, lowest digit first. For i = 27 the digits
        // are 1, 1, 0, 0, so the key ends in "aabb".
        unsigned long n = i;
        for (std::size_t at = key.size(); at > key.size() - 4; n /= 26) key[--at] = static_cast<char>('a' + n % 26);
    }
    // Bit b of i makes letter b a capital. A clash key for i = 5 (bits 0 and 2) is
    // "SeTtingsforonetable"; the distinct key for i = 27 becomes "SEtTIngsforonetaabb".
    for (std::size_t b = 0; b < key.size(); ++b)
        if (i >> b & 1) key[b] = static_cast<char>(key[b] - 'a' + 'A');
    return key;
}

// JSON alone needs closing text. Its key lines all end in a comma, so keyTail adds a "last" member
// without one to keep the object valid.
const Format kFormats[] = {
    {"json", json, "", "\n}\n", "{\n", "  \"%s\": 1,\n", "  \"last\": 0\n}\n"},
    {"toml", toml, "", "", "", "%s = 1\n", ""},
    {"yaml", yaml, "", "", "", "%s: 1\n", ""},
    {"properties", properties, "", "", "", "%s = 1\n", ""},
    {"hcl", hcl, "", "", "", "%s = 1\n", ""},
    {"dotenv", dotenv, "", "", "", "%s=1\n", ""},
    {"ini", ini, "[DEFAULT]\nOwner = bench\n\n", "", "[Section]\n", "%s = 1\n", ""},
};

// The close is part of the test because buffered bytes may reach the disk only then, and a full
// disk can show up that late.
bool writeFile(const char* path, const std::string& out) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(path);
        return false;
    }
    return true;
}

}  // namespace

// The argument count picks the form: three words after the program name for a sized file, four for
// a one-table file. Exit status 2 means a bad command line, 1 a file that couldn't be written.
int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: gen FORMAT BYTES OUTPUT | gen FORMAT clash|distinct COUNT OUTPUT\n");
        return 2;
    }
    const Format* format = nullptr;
    for (const auto& f : kFormats)
        if (std::strcmp(f.name, argv[1]) == 0) format = &f;
    if (format == nullptr) {
        std::fprintf(stderr, "gen: unknown format %s\n", argv[1]);
        return 2;
    }
    if (argc == 5) {
        const bool distinct = std::strcmp(argv[2], "distinct") == 0;
        const unsigned long count = std::strtoul(argv[3], nullptr, 10);
        std::string out = format->keyHead;
        // The longest line is JSON's: 28 characters with its 19-letter key and newline, well
        // inside the buffer. A longer base key or pattern has to keep fitting, as snprintf would
        // cut it off.
        char line[96];
        for (unsigned long i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, format->keyLine, foldKey(i, distinct).c_str());
            out += line;
        }
        out += format->keyTail;
        return writeFile(argv[4], out) ? 0 : 1;
    }
    const unsigned long target = std::strtoul(argv[2], nullptr, 10);
    std::string out = format->head;
    // The spare room takes the last entry's overshoot and the tail without another allocation.
    out.reserve(target + 4096);
    // The size is tested only between entries, so none is cut short and the file passes the target
    // by less than one entry plus the tail.
    for (unsigned long i = 0; out.size() < target; ++i) format->write(out, entry(i), i == 0);
    out += format->tail;
    return writeFile(argv[3], out) ? 0 : 1;
}
