// Fuzzes the toml decoder over arbitrary bytes.
#include "decoder_fuzz.hpp"

VELMO_DECODER_FUZZ(toml)
