/* A shared object that loads but has none of a display library's functions: the display
   library tests put it in place of one. */
int morvelin_stand_in(void) { return 0; }
