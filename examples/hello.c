/* A first program for the Thomson: draws a band of stripes across the top
   of the screen. On the MO5 the pixel memory starts at address 0; each byte
   is eight pixels of one 40-byte line. */

#define SCREEN ((volatile unsigned char *)0x0000)
#define BYTES_PER_LINE 40

int main(void) {
  int line, col;
  for (line = 0; line < 8; line++)
    for (col = 0; col < BYTES_PER_LINE; col++)
      SCREEN[line * BYTES_PER_LINE + col] = (line & 1) ? 0xaa : 0x55;
  return 0;
}
