#pragma once

// Read by moc before each of this library's headers: a plain standard header read first sets up
// the C++ library's configuration, which moc cannot do when the first header it meets is one of
// C++20's own (<compare>, <concepts>), as in a widget header over the model's value types.
#include <cstddef>
