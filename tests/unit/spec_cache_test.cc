// The spec walk against outcomes recorded in tests/unit/data: for every
// built-in spec, a corpus of spec texts and hand-made hostile ones, under
// several sets of switches and inputs, each run must produce the recorded
// commands, return values, temporary names, queues, output files, linker
// options, switch marks, messages and fatal ends. Each text is run twice in
// turn, so that the second run walks a text already parsed. Also: an entry
// is never served for a text that changed, and texts are parsed once.
#include "recorded_outcomes.h"
#include "spec_test_support.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

using namespace vek_spec_test;

using switch_list = std::vector<std::vector<std::string>>;

// One run: a spec text interpreted once per input, in turn, then the link
// command, as the main sequence does.
struct scenario {
  std::string spec;
  switch_list switches;
  std::vector<std::string> inputs{"x.c"};
  bool link = true;        // then the link command
  bool link_step = false;  // the spec itself runs as the link step
  bool save_temps = false; // -save-temps
  int failing_command = 0; // execute fails on this command (1-based), 0 none
  std::vector<std::pair<std::string, std::string>> named; // set_spec before the run
  bool multilib = false;
  bool exec_prefix = false;
  bool machine_suffix = true;
};

class SpecCacheTest : public spec_fixture {
protected:
  inline static int commands_run = 0;
  inline static int fail_at = 0;
  inline static std::ostringstream *log = nullptr;

  static int log_command(const vek::spec_run &run) {
    *log << "  run:";
    for (int i = 0; i < run.argbuf_index; i++)
      *log << " [" << run.argbuf[i] << "]";
    *log << "\n";
    return ++commands_run == fail_at ? -1 : 0;
  }

  void SetUp() override {
    spec_fixture::SetUp();
    mdir = tmp.mkdir("lib/mdir");
    tmp.write("lib/crt0.o", "");
    tmp.mkdir("lib/thomson/1.0.0");
    tmp.mkdir("inc");
  }
  void TearDown() override {
    vek::replace_temp_files(std::make_unique<vek::temp_files>());
    spec_fixture::TearDown();
  }

  static void list_queue(std::ostringstream &out, const char *what, const vek::temp_file *q) {
    out << what << ":";
    for (; q; q = q->next)
      out << " [" << q->name << "]";
    out << "\n";
  }

  // Everything one walk leaves behind, as text; the temporary names are
  // replaced by their order of appearance.
  std::string outcome(const scenario &s) {
    std::ostringstream out;
    log = &out;
    reset_state();
    vek::replace_temp_files(std::make_unique<vek::temp_files>());
    fresh_named_specs();
    vek::execute_hook = log_command;
    commands_run = 0;
    fail_at = s.failing_command;
    named(vek::compiler_version_id) = "1.0.0";
    cl.save_temps_flag = s.save_temps;
    search.multilib_dir = s.multilib ? "mdir" : nullptr;
    cl.machine_exec_prefix = s.exec_prefix ? "vekroot/" : nullptr;
    search.machine_suffix = s.machine_suffix ? "thomson/1.0.0/" : nullptr;
    search.just_machine_suffix = s.machine_suffix ? "thomson/" : nullptr;
    search.startfile_prefixes.plist = nullptr;
    search.include_prefixes.plist = nullptr;
    add_startfile_prefix(tmp.path() + "/lib/");
    add_startfile_prefix("/nonexistent/", 1);
    vek::add_prefix(&search.include_prefixes, (tmp.path() + "/inc/").c_str(), nullptr, 0, 0,
                    nullptr);
    for (const auto &[name, text] : s.named)
      vek::set_spec(context.named_specs, keep(name), keep(text));
    set_switches(s.switches);
    cl.linker_options.clear();
    cl.assembler_options.clear();
    cl.preprocessor_options.clear();
    set_linker_options({"-Map", "m file"});
    cl.add_assembler_option("-a", 2);
    cl.add_preprocessor_option("-DP", 3);

    int n = static_cast<int>(s.inputs.size());
    std::string err_text;
    // The outputs by input number, which the walks see throughout.
    std::vector<const char *> slots(n + 1, nullptr);
    outfiles = slots.data();
    vek::spec_run line(env()); // what each input's walk leaves in it is part of the outcome
    {
      fd_capture err(2);
      try {
        for (int i = 0; i < n; i++) {
          set_input(s.inputs[i], i, n);
          for (int j = 0; j < n; j++)
            slots[j] = keep(s.inputs[j] + ".o");
          if (s.link_step) input.number = n;
          out << "input " << i << "\n";
          int value = vek::do_spec(keep(s.spec), line);
          out << "value " << value << "\n";
          list_queue(out, "failure", vek::failure_delete_queue());
          vek::clear_failure_queue();
          out << "argbuf:";
          for (int j = 0; j < line.argbuf_index; j++)
            out << " [" << line.argbuf[j] << "]";
          out << "\noutfiles:";
          for (int j = 0; j < n; j++)
            out << " [" << (slots[j] ? slots[j] : "(null)") << "]";
          out << "\n";
        }
        if (s.link) {
          input.number = n;
          out << "link\nvalue " << vek::do_spec(context.link_command_spec, line) << "\n";
        }
      } catch (const exit_called &e) {
        out << "exit " << e.status << "\n";
      }
      err_text = err.text();
    }
    vek::execute_hook = record_command;
    list_queue(out, "always", vek::always_delete_queue());
    out << "linker options:";
    for (const char *option : cl.linker_options)
      out << " [" << option << "]";
    for (const std::string &option : context.once_linker_options)
      out << " [" << option << "]";
    out << "\nswitches:";
    for (int i = 0; i < cl.n_switches; i++)
      out << " " << cl.switches[i].part1 << "/" << cl.switches[i].live_cond << "/"
          << cl.switches[i].validated;
    out << "\nstderr:\n" << err_text;
    log = nullptr;
    vek::replace_temp_files(std::make_unique<vek::temp_files>());
    return normalise_names(out.str());
  }

  std::string normalise_names(const std::string &text) const {
    static const std::regex name("/cc[A-Za-z0-9]{6}");
    std::vector<std::string> seen;
    std::string result;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), name), e; it != e; ++it) {
      result.append(last, (*it)[0].first);
      std::string n = it->str();
      auto at = std::find(seen.begin(), seen.end(), n);
      if (at == seen.end()) at = seen.insert(seen.end(), n);
      result += "/<temp" + std::to_string(at - seen.begin()) + ">";
      last = (*it)[0].second;
    }
    result.append(last, text.cend());
    // Where in vek's source an internal error is reported is no part of
    // the behaviour.
    static const std::regex line("', at vek:[0-9]+\n");
    result = std::regex_replace(result, line, "', at vek:<line>\n");
    // The scratch directory's name differs from run to run.
    for (size_t at = result.find(tmp.path()); at != std::string::npos;
         at = result.find(tmp.path(), at))
      result.replace(at, tmp.path().size(), "<tmp>");
    return result;
  }

  // Two runs in turn: the first parses the texts it meets, the second
  // walks them parsed; both must give the recorded outcome.
  void expect_recorded(const scenario &s) {
    SCOPED_TRACE(::testing::PrintToString(s.spec.substr(0, 200)));
    const std::string key =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + " " +
        std::to_string(scenario_number++);
    std::string first = outcome(s);
    std::string again = outcome(s);
    EXPECT_EQ(again, first);
    vek_unit::recorded_outcomes &book = vek_unit::outcomes();
    if (book.recording) {
      book.entries[key] = first;
      return;
    }
    auto it = book.entries.find(key);
    ASSERT_NE(it, book.entries.end()) << "no outcome recorded for " << key;
    EXPECT_EQ(first, it->second) << key;
  }

  int scenario_number = 0;
  std::string mdir;
};

// Sets of switches the built-in specs react to.
const switch_list switch_sets[] = {
    {{"c"}},
    {},
    {{"c"},
     {"O2"},
     {"O0"},
     {"Wall"},
     {"Wno-all"},
     {"fbar"},
     {"fno-bar"},
     {"mfoo"},
     {"std=c89"},
     {"ansi"},
     {"o", "out.o"},
     {"I", "inc"},
     {"DNAME=1"},
     {"v"},
     {"pipe"}},
    {{"E"},
     {"M"},
     {"MM"},
     {"C"},
     {"MD"},
     {"MMD"},
     {"pg"},
     {"fomit-frame-pointer"},
     {"Q"},
     {"undef"}},
    {{"S"}, {"o", "x.s"}, {"g"}, {"pedantic-errors"}, {"traditional"}, {"Os"}, {"O"}},
    {{"-help"},
     {"v"},
     {"Qn"},
     {"a", "b"},
     {"aux-info", "f"},
     {"mcpu=a"},
     {"mcpu=b"},
     {"nostdinc"},
     {"std=orbc"},
     {"pipe"},
     {"p"}},
    {{"nostdlib"},
     {"nostartfiles"},
     {"static"},
     {"shared"},
     {"s"},
     {"L", "lib"},
     {"lm"},
     {"u", "sym"},
     {"e", "entry"},
     {"T", "script"},
     {"r"},
     {"t"},
     {"n"},
     {"N"},
     {"X"},
     {"Map"},
     {"o", "prog"}},
};

const std::vector<std::string> input_sets[] = {
    {"x.c"},
    {"src/a.c", "b.i", "noext", "lib/c.s"},
};

std::string joined(const vek::compiler &c) {
  std::string s;
  for (const char *piece : c.spec)
    if (piece) s += piece;
  return s;
}

TEST_F(SpecCacheTest, BuiltInSpecsUnderEverySwitchSet) {
  std::vector<std::string> texts;
  for (int i = 0; i < vek::n_default_compilers; i++)
    texts.push_back(joined(vek::default_compilers[i]));
  for (int spec = vek::first_named_spec(context.named_specs); spec >= 0;
       spec = vek::next_named_spec(spec))
    if (const char *text = vek::named_spec_value(context.named_specs, spec)) texts.push_back(text);
  texts.push_back(context.link_command_spec);
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());

  long hits = vek::spec_cache_stats.hits;
  int set = 0;
  for (const auto &switches : switch_sets) {
    for (const std::string &text : texts) {
      scenario s;
      s.spec = text;
      s.switches = switches;
      s.inputs = input_sets[set % 2];
      s.save_temps = set == 4;
      expect_recorded(s);
      // A failing command stops the spec there and fails the input.
      s.failing_command = 2;
      expect_recorded(s);
    }
    set++;
  }
  // The comparison is worth something only if the parsed texts were walked.
  EXPECT_GT(vek::spec_cache_stats.hits, hits + 100);
}

// The seed corpus of the interpreter's fuzz target, read as that target
// reads it: byte 0 chooses the setting, then NUL-separated fields give the
// spec and the named specs "a", "b", "tarn1" and "cpp".
TEST_F(SpecCacheTest, FuzzCorpus) {
  const fs::path dir = fs::path(VEK_SOURCE_DIR) / "tests/fuzz/corpus/fuzz_do_spec";
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(dir))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 20u);
  static const char *const named[] = {"a", "b", "tarn1", "cpp"};
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) continue;
    unsigned control = static_cast<unsigned char>(data[0]);
    std::vector<std::string> fields;
    std::string rest = data.substr(1);
    while (fields.size() < 4) {
      size_t nul = rest.find('\0');
      if (nul == std::string::npos) break;
      fields.push_back(rest.substr(0, nul));
      rest.erase(0, nul + 1);
    }
    fields.push_back(rest.substr(0, rest.find('\0')));

    scenario s;
    s.spec = fields[0];
    for (size_t i = 1; i < fields.size(); i++)
      s.named.emplace_back(named[i - 1], fields[i]);
    s.save_temps = control & 1;
    s.switches = {{"c"},    {"o", "out.o"}, {"O2"},      {"O0"},      {"Wall"},    {"Wno-all"},
                  {"mfoo"}, {"fbar"},       {"fno-bar"}, {"std=c89"}, {"DNAME=1"}, {"I", "inc"},
                  {"v"},    {"E"},          {"M"},       {"+e1"}};
    if (control & 2) s.switches.push_back({"pipe"});
    s.link_step = control & 4;
    s.multilib = control & 8;
    s.failing_command = (control >> 4) & 3;
    s.exec_prefix = control & 64;
    s.machine_suffix = !(control & 128);
    s.inputs = {"first.c", "dir/prog.c"};
    s.link = false;
    expect_recorded(s);
    for (const auto &switches : switch_sets) {
      s.switches = switches;
      expect_recorded(s);
    }
  }
}

std::string nested(int depth, const std::string &inner) {
  std::string s;
  for (int i = 0; i < depth; i++)
    s += "%{c:";
  s += inner;
  for (int i = 0; i < depth; i++)
    s += "}";
  return s;
}

// Texts that end the driver, fail, or bend the rules: the fatal end must
// come at the same moment, after the same commands.
TEST_F(SpecCacheTest, HostileTexts) {
  const std::vector<std::string> texts = {
      "a\n%{c:X",
      "a\n%{c:X\n",
      "a\n%{c",
      "a\n%{",
      "a %{c:x %{v:y}\n",
      "first\n%{|c|v:x}\n",
      "first\n%{|.c:x}\n",
      "first\n%{c|.c}\n",
      "first %{c}%{.c}\n",
      "a\n%W\n",
      "a\n%Wx\n",
      "t %W{o*} %W{c:x y}\n",
      "t %{!c} %{!o*} %{o*} %{c*} %{^o} %{^o*} %{^c}\n",
      "t %{o*:-x%*} %{O*:-O%*} %{mcpu=*:-C%*} %{f*:%{c:%*}}\n",
      "t %{c:a;b:c} %{v:x;y}\n",
      "t %{ansi|std=*:X} %{.c|.i:C} %{!.c:N} %{c|v|o:Y}\n",
      "t %{c|v:}\n",
      "t %{a|b{c:x}d}\n",
      "t %{c:a\\}b}\n",
      "t %{c:a\\{b}}\n",
      "t %{c:x}}}\n",
      "t }%{c:{}}\n",
      "t %{|!pipe:%g.s} %| %{|c:y}\n",
      "x|y a | b\nfoo |\nbar\n",
      "t %(tarn1) %(nosuch)x %[cpp] %(cpp\n",
      "t %(a) %(b)\n",
      "t %x{-lfoo}%x{-lfoo} after\n%{c:%x{-Map} after}\n",
      "t %x\n",
      "t %x{-lno-end",
      "t %v1 %v2 %v3 %v",
      "t %g.s %g.s %u.o %U.o %g%O %u%O %U%O %gx9 %g\n",
      "t %g%O.x\n",
      "t %d%w%u%O %w%b%O %bx%s crt0.o%s %i\n",
      "t %o %X %Y %Z %D %I %p %P\n",
      "t %eoops\nnext\n",
      "t\n%e100%% done",
      "t %B\n",
      "t %{c:%B}\n",
      "t %",
      "t %{c:%}\n",
      "t \\",
      "t %{c:\\}\n",
      "t a\\ b \\%x \\\n\n",
      "ld -o out",
      "%{c:a}b %{c:a} b",
      "\t \t\n\n \n",
      nested(999, "deep") + "\n",
      nested(1000, "deep") + "\n",
      nested(1001, "deep") + "\n",
      "first\n" + nested(1200, "deep") + "\n",
  };
  for (const std::string &text : texts) {
    scenario s;
    s.spec = text;
    s.switches = {{"c"}, {"v"}, {"o", "out.o"}, {"O2"}, {"mcpu=a"}, {"fx"}};
    s.inputs = {"x.c", "y.i"};
    s.named = {{"a", "%{c:A}"}, {"b", "%(a)%{v:%(a)}"}};
    expect_recorded(s);
    s.switches.push_back({"pipe"});
    s.save_temps = true;
    s.failing_command = 1;
    expect_recorded(s);
  }
}

TEST_F(SpecCacheTest, NestingAndExpansionLimits) {
  // A named spec that calls itself ends at the nesting limit; one that fans
  // out exhausts the expansion budget.
  scenario self;
  self.spec = "t %(a)\n";
  self.named = {{"a", "x %{c:%(a)}"}};
  self.switches = {{"c"}};
  expect_recorded(self);

  scenario fan;
  fan.spec = "t %(l0)\n";
  for (int i = 0; i < 10; i++) {
    std::string next = "%(l" + std::to_string(i + 1) + ")";
    fan.named.emplace_back("l" + std::to_string(i), "%{c:" + next + next + "}" + next + next);
  }
  fan.named.emplace_back("l10", "y");
  fan.switches = {{"c"}};
  fan.inputs = {"x.c"};
  fan.link = false;
  expect_recorded(fan);
}

// A text is parsed the first time it is met, and only then; an entry is
// never served for a text that changed at the same address, and a text met
// at a new address is found by its content.
TEST_F(SpecCacheTest, EntriesFollowTheText) {
  set_switches({{"c"}});
  set_input("x.c");
  char text[] = "t %{c:AAA} zzzzzz\n";
  vek::spec_cache_counters start = vek::spec_cache_stats;
  ASSERT_EQ(vek::do_spec(env(), text), 0);
  EXPECT_EQ(vek::spec_cache_stats.parses, start.parses + 1);
  ASSERT_EQ(vek::do_spec(env(), text), 0);
  EXPECT_EQ(vek::spec_cache_stats.parses, start.parses + 1);
  EXPECT_EQ(vek::spec_cache_stats.hits, start.hits + 1);
  std::memcpy(text, "t zzzzzz %{c:BBB}\n", sizeof text);
  ASSERT_EQ(vek::do_spec(env(), text), 0);
  EXPECT_EQ(vek::spec_cache_stats.parses, start.parses + 2);
  std::string copy = "t %{c:AAA} zzzzzz\n";
  ASSERT_EQ(vek::do_spec(env(), copy.c_str()), 0);
  EXPECT_EQ(vek::spec_cache_stats.parses, start.parses + 2);
  EXPECT_EQ(vek::spec_cache_stats.hits, start.hits + 2);
  const command aaa{"t", "AAA", "zzzzzz"};
  EXPECT_EQ(recorded, (std::vector<command>{aaa, aaa, {"t", "zzzzzz", "BBB"}, aaa}));

  // Every input walks the parsed texts.
  recorded.clear();
  std::string spec;
  for (int i = 0; i < vek::n_default_compilers; i++)
    if (!std::strcmp(vek::default_compilers[i].suffix, "@c"))
      spec = joined(vek::default_compilers[i]);
  ASSERT_FALSE(spec.empty());
  // The built-in texts were parsed when vek was built: not even their first
  // use parses.
  vek::trim_spec_cache(true);
  vek::spec_cache_counters before = vek::spec_cache_stats;
  ASSERT_EQ(vek::do_spec(env(), spec.c_str()), 0);
  EXPECT_EQ(vek::spec_cache_stats.parses, before.parses);
  ASSERT_EQ(vek::do_spec(env(), spec.c_str()), 0);
  ASSERT_EQ(vek::do_spec(env(), spec.c_str()), 0);
  EXPECT_EQ(vek::spec_cache_stats.parses, before.parses);
  EXPECT_GT(vek::spec_cache_stats.hits, before.hits);
  ASSERT_EQ(recorded.size(), 9u);
  EXPECT_EQ(recorded[3], recorded[0]);
  EXPECT_EQ(recorded[6], recorded[0]);
}

} // namespace
