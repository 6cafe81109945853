// Fuzzes the hcl decoder over arbitrary bytes.
#include "decoder_fuzz.hpp"

VELMO_DECODER_FUZZ(hcl)
