/*
 * Declares what main.c calls across modules, plus the shared call counter.
 */
#ifndef PARTS_H
#define PARTS_H
int square_area(int side);
int triangle_area(int base, int height);
int scaled(int v);
int clamp(int v);
unsigned tally_bump(void);
extern int part_calls;
#endif
