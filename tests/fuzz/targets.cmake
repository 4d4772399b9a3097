# The libFuzzer targets, one source each (tests/fuzz/TARGET.cc). Shared by
# the fuzz build and by the replay tests.
set(vek_fuzz_targets
  fuzz_specs_file
  fuzz_do_spec
  fuzz_command_line
  fuzz_relocate
  fuzz_multilib)
