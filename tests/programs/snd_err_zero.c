/* Handle 0 names no sound (FreeSound 0 alone does nothing). */
#include "korva_sound.h"

void __MAIN(void) {
    _ffreesound(0);
    report(1, 1);
    report(2, _fsoundplaying(0));
}
