/*
 * Report cipher: the block cipher over bytes 1..60 of each report (XXTEA mixing with the round
 * count 52 / n + S_LOOPTIME). Owns the exported settings key, DELTA, BLOCK_SIZE and S_LOOPTIME,
 * which every call reads afresh. Stateless otherwise: any thread, on distinct blocks.
 * The public functions are declared in BrixCore.h; brix_btea_decrpyt is btea_decrpyt under the
 * name the intake calls (platform/export_alias.h).
 */
#ifndef BRIX_INTAKE_CIPHER_H
#define BRIX_INTAKE_CIPHER_H

#include "brix/BrixCore.h"
#include "platform/export_alias.h"

/* The cipher never touches more than this many words: the block must end within a report. */
#define CIPHER_MAX_WORDS 15

extern "C" BRIX_HIDDEN void brix_btea_decrpyt(uint8_t* block);

#endif
