// korva help: reads the embedded reference pages. A page starts with "# Area" and a paragraph;
// each entry runs from its line "## Name" to the next "## " line or the page's end, and starts
// with the command's signature in backticks. For a terminal the backticks go, and the lines of a
// fenced example are indented instead of fenced. The language's keywords and built-ins have the
// section of the language guide that describes them, from its heading to the next heading.
#include "tools/help.h"

#include <algorithm>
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

// ---- the language ----

// The keywords and built-ins of the language, each with the title of the language guide's section
// that describes it (its heading without the section number).
struct LanguageName {
    std::string_view name, section;
};
constexpr LanguageName LANGUAGE_NAMES[] = {
    {"Include", "Include"},
    {"True", "Source text"},
    {"False", "Source text"},
    {"Pi", "Source text"},
    {"Int", "Conversions"},
    {"Float", "Conversions"},
    {"Str", "Conversions"},
    {"Abs", "Conversions"},
    {"Sgn", "Conversions"},
    {"Global", "Variables, constants and scopes"},
    {"Local", "Variables, constants and scopes"},
    {"Const", "Variables, constants and scopes"},
    {"And", "Expressions and operators"},
    {"Or", "Expressions and operators"},
    {"Not", "Expressions and operators"},
    {"Xor", "Expressions and operators"},
    {"Mod", "Expressions and operators"},
    {"Shl", "Expressions and operators"},
    {"Shr", "Expressions and operators"},
    {"Sar", "Expressions and operators"},
    {"If", "If"},
    {"Then", "If"},
    {"Else", "If"},
    {"ElseIf", "If"},
    {"EndIf", "If"},
    {"While", "Loops"},
    {"Wend", "Loops"},
    {"Repeat", "Loops"},
    {"Until", "Loops"},
    {"Forever", "Loops"},
    {"For", "Loops"},
    {"To", "Loops"},
    {"Step", "Loops"},
    {"Next", "Loops"},
    {"Exit", "Loops"},
    {"Select", "Select"},
    {"Case", "Select"},
    {"Default", "Select"},
    {"Goto", "Labels, Goto and Gosub"},
    {"Gosub", "Labels, Goto and Gosub"},
    {"Data", "Data, Read and Restore"},
    {"Read", "Data, Read and Restore"},
    {"Restore", "Data, Read and Restore"},
    {"Dim", "Dim and arrays"},
    {"Type", "Types and objects"},
    {"Field", "Types and objects"},
    {"New", "Types and objects"},
    {"Delete", "Types and objects"},
    {"First", "Types and objects"},
    {"Last", "Types and objects"},
    {"Before", "Types and objects"},
    {"After", "Types and objects"},
    {"Insert", "Types and objects"},
    {"Null", "Types and objects"},
    {"Each", "Types and objects"},
    {"For Each", "Types and objects"},
    {"Function", "Functions"},
    {"Return", "Functions"},
};

// A heading's title without its level marks and section number: "## 5. Statements" gives
// "Statements".
std::string_view headingTitle(std::string_view line) {
    while (!line.empty() && line.front() == '#')
        line.remove_prefix(1);
    line = trim(line);
    size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
        ++digits;
    if (digits > 0 && digits < line.size() && line[digits] == '.')
        line = trim(line.substr(digits + 1));
    return line;
}

// The guide's section with this title: its lines after the heading, to the next heading.
Entry languageSection(std::string_view title) {
    Entry section{title, {}};
    bool inCode = false, inSection = false;
    for (std::string_view line : splitLines({languageGuide.text, languageGuide.size})) {
        if (isFence(line))
            inCode = !inCode;
        bool heading = !inCode && line.starts_with("#");
        if (heading && inSection)
            break;
        if (inSection)
            section.lines.push_back(line);
        else if (heading && headingTitle(line) == title)
            inSection = true;
    }
    return section;
}

const LanguageName *findLanguageName(std::string_view name) {
    std::string wanted = key(name);
    for (const LanguageName &entry : LANGUAGE_NAMES)
        if (key(entry.name) == wanted)
            return &entry;
    return nullptr;
}

void printLanguageEntry(const LanguageName &entry) {
    printf("%.*s (the language guide, \"%.*s\"):\n\n", static_cast<int>(entry.name.size()), entry.name.data(),
           static_cast<int>(entry.section.size()), entry.section.data());
    printEntry(languageSection(entry.section));
}

// ---- names that look like a name ----

// The edits (a character added, removed or changed) that turn one text into the other.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The commands, keywords and built-ins whose names differ from `name` by a few edits (one for
// every three characters, at least one) or hold it, the closest first.
std::vector<std::string_view> similarNames(const std::vector<Area> &areas, std::string_view name) {
    std::string wanted = key(name);
    if (wanted.empty())
        return {};
    std::vector<std::pair<size_t, std::string_view>> found;
    auto consider = [&](std::string_view candidate) {
        std::string k = key(candidate);
        size_t distance = editDistance(wanted, k);
        if (distance <= std::max<size_t>(1, wanted.size() / 3))
            found.push_back({distance, candidate});
        else if (wanted.size() >= 3 && k.find(wanted) != std::string::npos)
            found.push_back({k.size() - wanted.size(), candidate});
    };
    for (const Area &area : areas)
        for (const Entry &entry : area.entries)
            consider(entry.name);
    for (const LanguageName &entry : LANGUAGE_NAMES)
        consider(entry.name);
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string_view> names;
    for (const auto &f : found)
        if (std::find(names.begin(), names.end(), f.second) == names.end())
            names.push_back(f.second);
    return names;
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
        printf("\nThe language (korva help NAME gives the part of the language guide about it):\n");
        std::vector<std::string_view> names;
        for (const LanguageName &entry : LANGUAGE_NAMES)
            names.push_back(entry.name);
        printNames(stdout, names);
        return 0;
    }
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            printf("\n");
        if (const Entry *entry = findEntry(areas, argv[i])) {
            printEntry(*entry);
        } else if (const LanguageName *word = findLanguageName(argv[i])) {
            printLanguageEntry(*word);
        } else {
            fprintf(stderr, "korva help: no command, keyword or built-in is called %s (korva help lists them all)\n",
                    argv[i]);
            std::vector<std::string_view> similar = similarNames(areas, argv[i]);
            if (!similar.empty()) {
                fprintf(stderr, "Names that look like it:\n");
                printNames(stderr, similar);
            }
            status = 1;
        }
    }
    return status;
}

} // namespace korva
