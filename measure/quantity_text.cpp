#include "quantity_text.h"

// Stub: being written.
namespace runvela {
std::string FormatQuantity(double, char) { return {}; }
double ReadNumber(std::string_view text, char) {
    throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}
} // namespace runvela
