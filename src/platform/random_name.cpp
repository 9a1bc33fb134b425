// Draws the random part of a temporary name.
#include "platform/random_name.h"

#include <QRandomGenerator>

namespace corvalt::platform {

std::string random_name_part(size_t length) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part(length, 'x');
    for (char& c : part) {
        c = kLetters[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kLetters - 1))];
    }
    return part;
}

}  // namespace corvalt::platform
