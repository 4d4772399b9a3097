* A counter in plain assembly: returns the incremented count in D.
	SECTION	code
_tally_bump	EXPORT
_tally_bump
	LDD	count,PCR
	ADDD	#1
	STD	count,PCR
	RTS
	ENDSECTION

	SECTION	rwdata
count	FDB	1000
	ENDSECTION
