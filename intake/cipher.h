/*
 * Report cipher: the block cipher over bytes 1..60 of each report (XXTEA mixing with the round
 * count 52 / n + S_LOOPTIME). Owns the exported settings key, DELTA, BLOCK_SIZE and S_LOOPTIME,
 * which every call reads afresh. Stateless otherwise: any thread, on distinct blocks.
 * The public functions are declared in BrixCore.h.
 */
#ifndef BRIX_INTAKE_CIPHER_H
#define BRIX_INTAKE_CIPHER_H

#include "brix/BrixCore.h"

/* The cipher never touches more than this many words: the block must end within a report. */
#define CIPHER_MAX_WORDS 15

#endif
