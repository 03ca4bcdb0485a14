// Turns the icon font's name list (info.json: name -> {"encodedCode": "\\e038", ...}) into
// sorted C++ table rows: {"activity", 0xE038},
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zui_icon_table_gen info.json out.inc\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    const nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
    if (!info.is_object()) {
        std::cerr << argv[1] << ": not a JSON object\n";
        return 1;
    }
    std::vector<std::pair<std::string, unsigned long>> rows;
    for (const auto& [name, entry] : info.items()) {
        const std::string code = entry.value("encodedCode", "");
        if (code.size() < 2 || code[0] != '\\') {
            std::cerr << name << ": no code point\n";
            return 1;
        }
        for (char c : name) {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
                std::cerr << name << ": unexpected character in icon name\n";
                return 1;
            }
        }
        rows.emplace_back(name, std::stoul(code.substr(1), nullptr, 16));
    }
    // Plain byte order: a name sorts before its own extensions.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::ofstream out(argv[2]);
    out << "// Generated from the icon font's info.json; do not edit.\n";
    char line[128];
    for (const auto& [name, code] : rows) {
        std::snprintf(line, sizeof line, "{\"%s\", 0x%04lX},\n", name.c_str(), code);
        out << line;
    }
    return out ? 0 : 1;
}
