// korva help: reads the embedded reference pages. A page starts with "# Area" and a paragraph;
// each entry runs from its line "## Name" to the next "## " line or the page's end, and starts
// with the command's signature in backticks. For a terminal the backticks go, and the lines of a
// fenced example are indented instead of fenced.
#include "tools/help.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

namespace {

constexpr size_t LIST_WIDTH = 80;

struct Entry {
    std::string_view name;
    std::vector<std::string_view> lines; // after the heading
};

struct Area {
    std::string_view title;
    std::vector<Entry> entries;
};

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool isFence(std::string_view line) {
    return trim(line).starts_with("```");
}

Area readPage(const CommandPage &page) {
    Area area;
    area.title = page.area;
    bool inCode = false;
    for (std::string_view line : splitLines({page.text, page.size})) {
        if (isFence(line))
            inCode = !inCode;
        if (!inCode && line.starts_with("## ")) {
            area.entries.push_back({trim(line.substr(3)), {}});
        } else if (!area.entries.empty()) {
            area.entries.back().lines.push_back(line);
        } else if (!inCode && line.starts_with("# ")) {
            area.title = trim(line.substr(2));
        }
    }
    return area;
}

std::vector<Area> readPages() {
    std::vector<Area> areas;
    for (size_t i = 0; i < commandPageCount; ++i)
        areas.push_back(readPage(commandPages[i]));
    return areas;
}

// Lower case, without "()" and a type suffix: "Left$" and "left" name the same command.
std::string key(std::string_view name) {
    if (name.ends_with("()"))
        name.remove_suffix(2);
    if (!name.empty() && (name.back() == '$' || name.back() == '#' || name.back() == '%'))
        name.remove_suffix(1);
    std::string k(name);
    for (char &c : k)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

std::string withoutBackticks(std::string_view line) {
    std::string out;
    for (char c : line)
        if (c != '`')
            out += c;
    return out;
}

// An entry for a terminal: blank lines at its ends dropped, backticks removed from its text,
// its examples indented by four spaces.
void printEntry(const Entry &entry) {
    size_t first = 0, last = entry.lines.size();
    while (first < last && trim(entry.lines[first]).empty())
        ++first;
    while (last > first && trim(entry.lines[last - 1]).empty())
        --last;
    bool inCode = false;
    for (size_t i = first; i < last; ++i) {
        std::string_view line = entry.lines[i];
        if (isFence(line)) {
            inCode = !inCode;
            continue;
        }
        if (inCode)
            printf("    %.*s\n", static_cast<int>(line.size()), line.data());
        else
            printf("%s\n", withoutBackticks(line).c_str());
    }
}

// Names after a two-space indent, as many to a line as fit in LIST_WIDTH columns.
void printNames(FILE *out, const std::vector<std::string_view> &names) {
    std::string line = " ";
    for (std::string_view name : names) {
        if (line.size() > 1 && line.size() + 1 + name.size() > LIST_WIDTH) {
            fprintf(out, "%s\n", line.c_str());
            line = " ";
        }
        line += " ";
        line += name;
    }
    if (line.size() > 1)
        fprintf(out, "%s\n", line.c_str());
}

void printList(const std::vector<Area> &areas) {
    printf("Commands by area (korva help NAME describes one):\n");
    for (const Area &area : areas) {
        printf("\n%.*s\n", static_cast<int>(area.title.size()), area.title.data());
        std::vector<std::string_view> names;
        for (const Entry &entry : area.entries)
            names.push_back(entry.name);
        printNames(stdout, names);
    }
}

const Entry *findEntry(const std::vector<Area> &areas, std::string_view name) {
    std::string wanted = key(name);
    for (const Area &area : areas)
        for (const Entry &entry : area.entries)
            if (key(entry.name) == wanted)
                return &entry;
    return nullptr;
}

// The commands whose names contain `name`, for a name that is none.
std::vector<std::string_view> similarNames(const std::vector<Area> &areas, std::string_view name) {
    std::string wanted = key(name);
    std::vector<std::string_view> found;
    for (const Area &area : areas)
        for (const Entry &entry : area.entries)
            if (!wanted.empty() && key(entry.name).find(wanted) != std::string::npos)
                found.push_back(entry.name);
    return found;
}

} // namespace

std::string commandEntry(std::string_view name) {
    static const std::vector<Area> areas = readPages();
    const Entry *entry = findEntry(areas, name);
    if (!entry)
        return {};
    size_t first = 0, last = entry->lines.size();
    while (first < last && trim(entry->lines[first]).empty())
        ++first;
    while (last > first && trim(entry->lines[last - 1]).empty())
        --last;
    std::string text;
    for (size_t i = first; i < last; ++i)
        text.append(entry->lines[i]).append("\n");
    return text;
}

int helpCommand(int argc, char **argv) {
    std::vector<Area> areas = readPages();
    if (argc == 0) {
        printList(areas);
        return 0;
    }
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        const Entry *entry = findEntry(areas, argv[i]);
        if (!entry) {
            fprintf(stderr, "korva help: no command is called %s (korva help lists them all)\n", argv[i]);
            std::vector<std::string_view> similar = similarNames(areas, argv[i]);
            if (!similar.empty()) {
                fprintf(stderr, "Commands with %s in their names:\n", argv[i]);
                printNames(stderr, similar);
            }
            status = 1;
            continue;
        }
        if (i > 0)
            printf("\n");
        printEntry(*entry);
    }
    return status;
}

} // namespace korva
