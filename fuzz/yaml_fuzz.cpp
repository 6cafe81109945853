// Fuzzes the yaml decoder over arbitrary bytes, through the settings tree the
// store reads it into.
#include "decoder_fuzz.hpp"

VELMO_DECODER_FUZZ(yamlSettings)
