// The corpus of whole-run cases (tests/corpus), run through the executable
// like every table-driven case here: the folder before the run is placed,
// the tool runs on the arguments, and standard output, standard error, the
// exit code and every entry of the folder afterwards are compared byte for
// byte.
#include "corpus/corpus.h"
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

using quorvex_corpus::case_data;

entry placed(const quorvex_corpus::entry& e) {
  return e.folder ? directory(e.name) : file(e.name, e.bytes);
}

// The case as the runner's own cases state it: what "error.txt" becomes is
// told apart from the other entries the run writes.
tool_case as_tool_case(const case_data& c) {
  tool_case t{.name = c.name, .args = c.args, .out = c.out, .err = c.err, .exit_code = c.exit_code};
  for (const quorvex_corpus::entry& e : c.in) t.given.push_back(placed(e));
  for (const quorvex_corpus::entry& e : c.after) {
    if (e.name != "error.txt") {
      t.written.push_back(placed(e));
      continue;
    }
    const quorvex_corpus::entry* before = quorvex_corpus::find(c.in, e.name);
    const bool unchanged =
        before != nullptr && before->folder == e.folder && before->bytes == e.bytes;
    t.error = unchanged ? error_unchanged : error_holds(e.bytes);
  }
  return t;
}

class CorpusRun : public ::testing::TestWithParam<case_data> {};

TEST_P(CorpusRun, Case) {
  const case_data& c = GetParam();
  ASSERT_TRUE(c.problem.empty()) << "tests/corpus/" << c.name << ": " << c.problem;
  if (!c.skip_under_launcher.empty() && under_launcher()) GTEST_SKIP() << c.skip_under_launcher;
  expect_run(as_tool_case(c));
}

std::string corpus_case_name(const ::testing::TestParamInfo<case_data>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRun, ::testing::ValuesIn(quorvex_corpus::read_corpus()),
                         corpus_case_name);

}  // namespace
}  // namespace quorvex_e2e
