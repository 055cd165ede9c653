/*
 * A fixed table of 100 keys, sorted by ascending Mac key code, ties each code to an X keysym, a Qt
 * key, its shifted Qt key and a keypad flag. macKeys exposes the whole table and macKey finds one
 * entry by code. The codes follow physical positions, not key meaning: 22 is the 6 key and 23 is
 * the 5 key, while F1, F2 and F3 are 122, 120 and 99. Codes with no entry, such as 10, 52 or 54 to
 * 63, have no key. Keypad digits share Qt keys with the main row, so the keypad flag is what tells
 * them apart.
 */
#include "OculantUI/Shortcuts/MacKeys.h"

#include <Qt>
#include <algorithm>
#include <array>
#include <X11/keysym.h>

namespace oculant {

namespace {

// The Mac's key codes are positions on its ANSI keyboard; the X keysym and the Qt key are those
// of the same position on a US layout.
constexpr std::array<MacKey, 100> keys{{
    {0, XK_a, Qt::Key_A, 0, false},
    {1, XK_s, Qt::Key_S, 0, false},
    {2, XK_d, Qt::Key_D, 0, false},
    {3, XK_f, Qt::Key_F, 0, false},
    {4, XK_h, Qt::Key_H, 0, false},
    {5, XK_g, Qt::Key_G, 0, false},
    {6, XK_z, Qt::Key_Z, 0, false},
    {7, XK_x, Qt::Key_X, 0, false},
    {8, XK_c, Qt::Key_C, 0, false},
    {9, XK_v, Qt::Key_V, 0, false},
    {11, XK_b, Qt::Key_B, 0, false},
    {12, XK_q, Qt::Key_Q, 0, false},
    {13, XK_w, Qt::Key_W, 0, false},
    {14, XK_e, Qt::Key_E, 0, false},
    {15, XK_r, Qt::Key_R, 0, false},
    {16, XK_y, Qt::Key_Y, 0, false},
    {17, XK_t, Qt::Key_T, 0, false},
    {18, XK_1, Qt::Key_1, Qt::Key_Exclam, false},
    {19, XK_2, Qt::Key_2, Qt::Key_At, false},
    {20, XK_3, Qt::Key_3, Qt::Key_NumberSign, false},
    {21, XK_4, Qt::Key_4, Qt::Key_Dollar, false},
    {22, XK_6, Qt::Key_6, Qt::Key_AsciiCircum, false},
    {23, XK_5, Qt::Key_5, Qt::Key_Percent, false},
    {24, XK_equal, Qt::Key_Equal, Qt::Key_Plus, false},
    {25, XK_9, Qt::Key_9, Qt::Key_ParenLeft, false},
    {26, XK_7, Qt::Key_7, Qt::Key_Ampersand, false},
    {27, XK_minus, Qt::Key_Minus, Qt::Key_Underscore, false},
    {28, XK_8, Qt::Key_8, Qt::Key_Asterisk, false},
    {29, XK_0, Qt::Key_0, Qt::Key_ParenRight, false},
    {30, XK_bracketright, Qt::Key_BracketRight, Qt::Key_BraceRight, false},
    {31, XK_o, Qt::Key_O, 0, false},
    {32, XK_u, Qt::Key_U, 0, false},
    {33, XK_bracketleft, Qt::Key_BracketLeft, Qt::Key_BraceLeft, false},
    {34, XK_i, Qt::Key_I, 0, false},
    {35, XK_p, Qt::Key_P, 0, false},
    {36, XK_Return, Qt::Key_Return, 0, false},
    {37, XK_l, Qt::Key_L, 0, false},
    {38, XK_j, Qt::Key_J, 0, false},
    {39, XK_apostrophe, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, false},
    {40, XK_k, Qt::Key_K, 0, false},
    {41, XK_semicolon, Qt::Key_Semicolon, Qt::Key_Colon, false},
    {42, XK_backslash, Qt::Key_Backslash, Qt::Key_Bar, false},
    {43, XK_comma, Qt::Key_Comma, Qt::Key_Less, false},
    {44, XK_slash, Qt::Key_Slash, Qt::Key_Question, false},
    {45, XK_n, Qt::Key_N, 0, false},
    {46, XK_m, Qt::Key_M, 0, false},
    {47, XK_period, Qt::Key_Period, Qt::Key_Greater, false},
    {48, XK_Tab, Qt::Key_Tab, Qt::Key_Backtab, false},
    {49, XK_space, Qt::Key_Space, 0, false},
    {50, XK_grave, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, false},
    {51, XK_BackSpace, Qt::Key_Backspace, 0, false},
    {53, XK_Escape, Qt::Key_Escape, 0, false},
    {64, XK_F17, Qt::Key_F17, 0, false},
    {65, XK_KP_Decimal, Qt::Key_Period, 0, true},
    {67, XK_KP_Multiply, Qt::Key_Asterisk, 0, true},
    {69, XK_KP_Add, Qt::Key_Plus, 0, true},
    {71, XK_Clear, Qt::Key_Clear, 0, false},
    {75, XK_KP_Divide, Qt::Key_Slash, 0, true},
    {76, XK_KP_Enter, Qt::Key_Enter, 0, true},
    {78, XK_KP_Subtract, Qt::Key_Minus, 0, true},
    {79, XK_F18, Qt::Key_F18, 0, false},
    {80, XK_F19, Qt::Key_F19, 0, false},
    {81, XK_KP_Equal, Qt::Key_Equal, 0, true},
    {82, XK_KP_0, Qt::Key_0, 0, true},
    {83, XK_KP_1, Qt::Key_1, 0, true},
    {84, XK_KP_2, Qt::Key_2, 0, true},
    {85, XK_KP_3, Qt::Key_3, 0, true},
    {86, XK_KP_4, Qt::Key_4, 0, true},
    {87, XK_KP_5, Qt::Key_5, 0, true},
    {88, XK_KP_6, Qt::Key_6, 0, true},
    {89, XK_KP_7, Qt::Key_7, 0, true},
    {90, XK_F20, Qt::Key_F20, 0, false},
    {91, XK_KP_8, Qt::Key_8, 0, true},
    {92, XK_KP_9, Qt::Key_9, 0, true},
    {96, XK_F5, Qt::Key_F5, 0, false},
    {97, XK_F6, Qt::Key_F6, 0, false},
    {98, XK_F7, Qt::Key_F7, 0, false},
    {99, XK_F3, Qt::Key_F3, 0, false},
    {100, XK_F8, Qt::Key_F8, 0, false},
    {101, XK_F9, Qt::Key_F9, 0, false},
    {103, XK_F11, Qt::Key_F11, 0, false},
    {105, XK_F13, Qt::Key_F13, 0, false},
    {106, XK_F16, Qt::Key_F16, 0, false},
    {107, XK_F14, Qt::Key_F14, 0, false},
    {109, XK_F10, Qt::Key_F10, 0, false},
    {111, XK_F12, Qt::Key_F12, 0, false},
    {113, XK_F15, Qt::Key_F15, 0, false},
    {114, XK_Insert, Qt::Key_Insert, 0, false},
    {115, XK_Home, Qt::Key_Home, 0, false},
    {116, XK_Prior, Qt::Key_PageUp, 0, false},
    {117, XK_Delete, Qt::Key_Delete, 0, false},
    {118, XK_F4, Qt::Key_F4, 0, false},
    {119, XK_End, Qt::Key_End, 0, false},
    {120, XK_F2, Qt::Key_F2, 0, false},
    {121, XK_Next, Qt::Key_PageDown, 0, false},
    {122, XK_F1, Qt::Key_F1, 0, false},
    {123, XK_Left, Qt::Key_Left, 0, false},
    {124, XK_Right, Qt::Key_Right, 0, false},
    {125, XK_Down, Qt::Key_Down, 0, false},
    {126, XK_Up, Qt::Key_Up, 0, false},
}};

} // namespace

// The span views the static table, so it and any pointer taken from it stay valid for the whole
// program, in the table's key-code order.
std::span<const MacKey> macKeys() { return keys; }

// Looks the code up in the static table. For example, 18 gives XK_1 with Qt::Key_1 and shifted
// Qt::Key_Exclam, while 82 gives the keypad entry that also reports Qt::Key_0 but has keypad set.
const MacKey* macKey(std::int64_t keyCode) {
    // A linear scan of the 100 entries that returns the first match.
    const auto found =
        std::find_if(keys.begin(), keys.end(), [keyCode](const MacKey& key) { return key.keyCode == keyCode; });
    // Unlisted codes, including negative ones and any above 126, give nullptr. Any other result
    // points into the static table, and the caller does not own it.
    return found == keys.end() ? nullptr : &*found;
}

} // namespace oculant
