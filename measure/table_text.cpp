// SPDX-License-Identifier: GPL-3.0-or-later
#include "table_text.h"

#include <cstddef>
#include <string_view>

namespace runvela {

namespace {

// Turns a table of texts into one string in three formats: tab-separated, HTML and CSV. Each
// converter reserves room first, then walks the rows in order and copies the cells, quoting or
// escaping where a character would break the format. The reserved size counts each cell plus one
// byte for its separator or line end; added quotes and escapes are not counted, so the string may
// still grow.
std::size_t TextSize(const TextTable& table) {
    std::size_t size = 0;
    for (const auto& row : table)
        for (const std::string& cell : row)
            size += cell.size() + 1;
    return size;
}

// A field in double quotes, each quote inside doubled.
void AppendQuoted(std::string& out, std::string_view field) {
    out += '"';
    for (const char ch : field) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
}

bool HasAny(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

bool IsBlank(char ch) {
    return ch == ' ' || ch == '\t';
}

} // namespace

std::string ToTsv(const TextTable& table) {
    std::string out;
    out.reserve(TextSize(table));
    for (const auto& row : table) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (column > 0)
                out += '\t';
            // A tab, a line break or a quote would split or swallow cells when pasted.
            if (HasAny(row[column], "\t\r\n\""))
                AppendQuoted(out, row[column]);
            else
                out += row[column];
        }
        out += '\n';
    }
    return out;
}

std::string ToHtml(const TextTable& table) {
    std::string out = "<html><head><meta charset=\"utf-8\"></head><body><table>\n";
    out.reserve(out.size() + TextSize(table) + table.size() * 10 * 9);
    for (const auto& row : table) {
        out += "<tr>";
        for (const std::string& cell : row) {
            out += "<td>";
            std::string_view rest = cell;
            // Copies the stretch before each special character in one go, then the entity, and
            // cuts both off the front of rest. For a&b it appends a and the entity, and leaves b
            // for the append after the loop.
            for (auto special = rest.find_first_of("&<>\""); special != std::string_view::npos;
                 special = rest.find_first_of("&<>\"")) {
                out += rest.substr(0, special);
                switch (rest[special]) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                // Only the double quote is left here, as the search stops at just these four
                // characters.
                default:
                    out += "&quot;";
                }
                rest.remove_prefix(special + 1);
            }
            out += rest;
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table></body></html>\n";
    return out;
}

std::string ToCsv(const TextTable& table, char fieldSeparator) {
    // The closing zero ends the set when it is read as a string_view, so fieldSeparator must not
    // be the zero character: the set would then be empty.
    const char special[] = {fieldSeparator, '"', '\r', '\n', '\0'};
    std::string out;
    // One byte more per row, as the line end here is two characters.
    out.reserve(TextSize(table) + table.size());
    for (const auto& row : table) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (column > 0)
                out += fieldSeparator;
            const std::string& field = row[column];
            // Readers drop blanks around an unquoted field.
            const bool blankEdge =
                !field.empty() && (IsBlank(field.front()) || IsBlank(field.back()));
            if (blankEdge || HasAny(field, special))
                AppendQuoted(out, field);
            else
                out += field;
        }
        out += "\r\n";
    }
    return out;
}

} // namespace runvela
