/* A stand-in for one ABI's libBrixCore.so in the archive layout test: only its bytes matter. */
int brixtest_aar_stand_in(void) {
    return 21;
}
