#include "asmconf.h"
#define ARG 2,S
	SECTION	code

_scale_up	EXPORT
_scale_up
	LDD	ARG
#if FACTOR == 4
	ASLB
	ROLA
	ASLB
	ROLA
#else
#error FACTOR must be 4
#endif
	RTS

_limit	EXPORT
_limit
	LDD	#LIMIT_VALUE
	RTS

	ENDSECTION
