// Fuzzes the json decoder over arbitrary bytes.
#include "decoder_fuzz.hpp"

VELMO_DECODER_FUZZ(json)
