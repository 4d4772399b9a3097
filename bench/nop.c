/* The benchmark tool chain: one program that does nothing, installed under
   every tool name vek starts. It is linked statically so that starting it
   costs only the exec itself, and what a benchmark measures is the driver. */
int main(void) {
  return 0;
}
