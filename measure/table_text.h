// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A table's texts as they leave the program: for the clipboard (tab-separated and HTML) and for a
// spreadsheet file (CSV). The cells are copied exactly as shown.

#include <string>
#include <vector>

namespace runvela {

// Rows of cells, top to bottom; a row may be shorter than others.
using TextTable = std::vector<std::vector<std::string>>;

// Cells separated by tabs, rows by "\n", as spreadsheet programs paste them.
std::string ToTsv(const TextTable& table);

// A complete HTML table for the clipboard, every cell's text escaped.
std::string ToHtml(const TextTable& table);

// RFC 4180: fields separated by `fieldSeparator`, rows by "\r\n", a field quoted when it holds the
// separator, a quote, a line break or surrounding blanks.
std::string ToCsv(const TextTable& table, char fieldSeparator);

} // namespace runvela
