// Code page 437 as UTF-8, for reading the headless screen back as text.
// NUL and 255 read as blanks; the control codes as their CP437 pictures.
#include <string>

#include "platform/forms/headless.h"

namespace qb::forms::headless {
namespace {

// Printable ASCII passes through unchanged and other bytes go through two lookup tables, so one
// input byte can become several UTF-8 bytes and the length of the result says nothing about screen
// columns.
constexpr const char* kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// Indexed by byte - 128, so the order of the entries is the code page order: byte 177 reads
// kHigh[49], which is "▒".
constexpr const char* kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

}  // namespace

std::string Glyph(uint8_t byte) {
    if (byte < 32) return kLow[byte];
    if (byte == 127) return "⌂";
    // 127 is taken out above, so what is left here is 32 to 126, where the code page and UTF-8
    // agree.
    if (byte < 128) return std::string(1, static_cast<char>(byte));
    return kHigh[byte - 128];
}

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) out += Glyph(static_cast<uint8_t>(ch));
    return out;
}

}  // namespace qb::forms::headless
