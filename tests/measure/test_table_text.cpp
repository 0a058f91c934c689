// SPDX-License-Identifier: GPL-3.0-or-later
#include "table_text.h"

#include <gtest/gtest.h>

namespace runvela {
namespace {

// Texts as the table shows them: a label, fixed and scientific numbers, "-" and "INF".
const TextTable shown = {
    {"Points", "Time", "Acceleration"},
    {"1", "0,0000", "-"},
    {"2", "0,0310", "1,2345679E8"},
    {"3", "", "INF"},
};

// The third data row has an empty cell, which must leave two tabs side by side so that later cells
// stay in their columns. The last row gets a line end too.
TEST(TableText, TsvHasATabBetweenCellsAndALineEndAfterEveryRow) {
    EXPECT_EQ(ToTsv(shown), "Points\tTime\tAcceleration\n"
                            "1\t0,0000\t-\n"
                            "2\t0,0310\t1,2345679E8\n"
                            "3\t\tINF\n");
    EXPECT_EQ(ToTsv({{"1,6649"}}), "1,6649\n") << "one selected cell";
    // A table without rows gives an empty text, not a lone line end.
    EXPECT_EQ(ToTsv({}), "");
}

// A tab, a line break or a quote inside a cell puts the whole cell in quotes, and inner quotes are
// doubled. The plain cell beside them stays bare.
TEST(TableText, TsvQuotesACellThatWouldSplitWhenPasted) {
    EXPECT_EQ(ToTsv({{"a\tb", "two\nlines", "say \"hi\"", "plain"}}),
              "\"a\tb\"\t\"two\nlines\"\t\"say \"\"hi\"\"\"\tplain\n");
}

// The header cell holds all four characters that are escaped here: less-than, ampersand, quote and
// greater-than. An empty text still gets its own cell, so the row keeps its width.
TEST(TableText, HtmlIsATableWithEveryTextEscaped) {
    const std::string html = ToHtml({{"Points", "a<b & \"c\">"}, {"1", ""}});
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<table>\n"
                        "<tr><td>Points</td><td>a&lt;b &amp; &quot;c&quot;&gt;</td></tr>\n"
                        "<tr><td>1</td><td></td></tr>\n"
                        "</table>"),
              std::string::npos)
        << html;
}

TEST(TableText, CsvQuotesOnlyWhatWouldBeMisread) {
    struct Case {
        const char* field;
        char separator;
        const char* written;
    };
    // Quoting depends on the separator in use: 1,6649 is quoted between commas but not between
    // semicolons. Blanks or tabs at either end of a field also call for quotes, while a space
    // inside does not.
    const Case cases[] = {
        {"1,6649", ';', "1,6649"},
        {"1,6649", ',', "\"1,6649\""},
        {"1.6649", ',', "1.6649"},
        {"a;b", ';', "\"a;b\""},
        {"a;b", ',', "a;b"},
        {"-", ';', "-"},
        {"INF", ',', "INF"},
        {"1,2345679E8", ';', "1,2345679E8"},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"two\nlines", ';', "\"two\nlines\""},
        {"cr\r", ';', "\"cr\r\""},
        {" padded", ';', "\" padded\""},
        {"padded\t", ';', "\"padded\t\""},
        {"in side", ';', "in side"},
        {"", ';', ""},
    };
    // The second cell x puts the separator right after the field under test. The std::string
    // around c.written is needed, since adding a char to a plain pointer would move the pointer
    // instead of joining text.
    for (const Case& c : cases)
        EXPECT_EQ(ToCsv({{c.field, "x"}}, c.separator),
                  std::string(c.written) + c.separator + "x\r\n")
            << c.field << " with " << c.separator;
}

// The decimal commas stay unquoted because the fields are separated by semicolons.
TEST(TableText, CsvEndsEveryRowWithCrLf) {
    EXPECT_EQ(ToCsv(shown, ';'), "Points;Time;Acceleration\r\n"
                                 "1;0,0000;-\r\n"
                                 "2;0,0310;1,2345679E8\r\n"
                                 "3;;INF\r\n");
}

} // namespace
} // namespace runvela
