// The TXTR reader: one texture per stored image, then the texture field of
// every TPAG record rewritten from its TXTR index to the texture id made.
#pragma once
#include <cstdint>

// TPAG must have been kept (g_pTPAG) before; without it no record is rewritten.
bool TXTR_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize);
