// A display library that lacks Get5LCDRectPos, for the callers' tests of
// that case. It exports nothing of use.
namespace {
[[maybe_unused]] int unused = 0;
}  // namespace
