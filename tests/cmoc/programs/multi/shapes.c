/*
 * Computes areas, counting each call once: square_area through scaled(), triangle_area directly.
 */
#include "parts.h"

int square_area(int side) { return scaled(side) * side / 3; }
int triangle_area(int base, int height) { ++part_calls; return base * height / 2; }
