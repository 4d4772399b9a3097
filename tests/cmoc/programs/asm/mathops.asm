* Arguments are on the stack after the return address; the result is in D
* (or B for a byte).
	SECTION	code

_sum3	EXPORT
_sum3
	LDD	2,S
	ADDD	4,S
	ADDD	6,S
	RTS

_low_byte	EXPORT
_low_byte
	LDB	3,S
	CLRA
	RTS

_twice_plus	EXPORT
_twice	IMPORT
_twice_plus
	LDD	2,S
	PSHS	B,A
	LBSR	_twice
	LEAS	2,S
	ADDD	#1
	RTS

	ENDSECTION
