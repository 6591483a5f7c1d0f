/* Image commands refused with a runtime error; the number in the file "case" chooses which.
 * Cases below 100 use a handle whose image has been freed. */
#include "korva_files.h"
#include "korva_img.h"

void __MAIN(void) {
    int n = chosenCase();
    int img, other, buf;
    _fgraphics(64, 64, 0);
    img = _fcreateimage(8, 8, 3);
    other = _fcreateimage(8, 8, 1);
    /* Freeing img here makes it a stale handle for every case below 100, while cases 100 and up
       keep it live with its three frames. */
    if (n < 100)
        _ffreeimage(img);
    /* Case 140 queries img after graphics have ended; case 141 restarts graphics first, so the
       handle dates from before the restart. */
    if (n == 140 || n == 141)
        _fendgraphics();
    if (n == 141)
        _fgraphics(64, 64, 0);
    /* The first report comes before the chosen command and the second after it, so a run stopped
       by a runtime error reaches only the first. */
    report(1, 1);
    switch (n) {
    case 1: _fimagewidth(img); break;
    case 2: _fimageheight(img); break;
    case 3: _fimagexhandle(img); break;
    case 4: _fimageyhandle(img); break;
    case 5: _fhandleimage(img, 1, 1); break;
    case 6: _fmidhandle(img); break;
    case 7: _fmaskimage(img, 1, 2, 3); break;
    case 8: _fcopyimage(img); break;
    case 9: _ffreeimage(img); break;
    case 10: _fsaveimage(img, S("x.bmp"), 0); break;
    case 11: _fimagebuffer(img, 0); break;
    case 12: _fdrawimage(img, 0, 0, 0); break;
    case 13: _fdrawblock(img, 0, 0, 0); break;
    case 14: _ftileimage(img, 0, 0, 0); break;
    case 15: _ftileblock(img, 0, 0, 0); break;
    case 16: _fdrawimagerect(img, 0, 0, 0, 0, 4, 4, 0); break;
    case 17: _fdrawblockrect(img, 0, 0, 0, 0, 4, 4, 0); break;
    case 18: _fgrabimage(img, 0, 0, 0); break;
    case 19: _fimagesoverlap(other, 0, 0, img, 0, 0); break;
    case 20: _fimagerectoverlap(img, 0, 0, 0, 0, 4, 4); break;
    case 21: _fimagescollide(other, 0, 0, 0, img, 0, 0, 0); break;
    case 22: _fimagerectcollide(img, 0, 0, 0, 0, 0, 4, 4); break;
    case 23: _ftformimage(img, 1, 0, 0, 1); break;
    case 24: _fscaleimage(img, 2, 2); break;
    case 25: _fresizeimage(img, 4, 4); break;
    case 26: _frotateimage(img, 90); break;
    /* Case 21 passes the freed image second and case 28 passes it first. */
    case 27: _fdrawimage(0, 0, 0, 0); break;
    case 28: _fimagescollide(img, 0, 0, 0, other, 0, 0, 0); break;

    /* 65536 is one past the largest size accepted, 65535. */
    case 100: _fcreateimage(65536, 1, 1); break;
    case 101: _fcreateimage(0, 5, 1); break;
    case 102: _fcreateimage(5, 5, 0); break;
    case 103: _fcreateimage(1, 65536, 1); break;
    case 104: _fcreateimage(5, 5, 65536); break;

    /* img has three frames, so 0..2 are valid and 3 and -1 fall just outside. */
    case 110: _fimagebuffer(img, 3); break;
    case 111: _fimagebuffer(img, -1); break;
    case 112: _fdrawimage(img, 0, 0, 3); break;
    /* other has one frame, so frame 1 is out of range. */
    case 113: _fimagescollide(img, 0, 0, 2, other, 0, 0, 1); break;
    case 114: _fsaveimage(img, S("x.bmp"), 3); break;

    /* The image is freed while its frame is still the current buffer; the other cases here
       likewise act on a frame in use. */
    case 120:
        _fsetbuffer(_fimagebuffer(img, 2));
        _ffreeimage(img);
        break;
    case 121:
        _fsetbuffer(_fimagebuffer(img, 1));
        _frotateimage(img, 45);
        break;
    case 122: _fscaleimage(img, 0, 1); break;
    case 123: _fresizeimage(img, 70000, 5); break;
    case 124: _fscaleimage(img, 1, -10000); break;

    /* strip.bmp holds three 32 x 32 cells, so cells 2 and 3 in case 134, four cells in case 135
       and a 200-pixel cell in case 136 each ask for more than it has. */
    case 130: _floadanimimage(S("strip.bmp"), 0, 32, 0, 1); break;
    case 131: _floadanimimage(S("strip.bmp"), 32, 65536, 0, 1); break;
    case 132: _floadanimimage(S("strip.bmp"), 32, 32, -1, 1); break;
    case 133: _floadanimimage(S("strip.bmp"), 32, 32, 0, 0); break;
    case 134: _floadanimimage(S("strip.bmp"), 32, 32, 2, 2); break;
    case 135: _floadanimimage(S("strip.bmp"), 32, 32, 0, 4); break;
    case 136: _floadanimimage(S("strip.bmp"), 200, 32, 0, 1); break;

    case 140: _fimagewidth(img); break;
    case 141: _fimagewidth(img); break;

    /* An all-zero matrix. */
    case 150: _ftformimage(img, 0, 0, 0, 0); break;
    case 151: _floadbuffer(0, S("strip.bmp")); break;
    case 152: _fsavebuffer(0, S("x.bmp")); break;
    case 153:
        /* The buffer handle outlives its image. */
        buf = _fimagebuffer(img, 0);
        _ffreeimage(img);
        _fsavebuffer(buf, S("x.bmp"));
        break;
    }
    report(2, 2);
}
