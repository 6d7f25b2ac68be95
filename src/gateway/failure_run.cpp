/*
 * Folds a run of identical failures into one loud record followed by quiet repeats, all pushed to
 * the inbox. end closes the run with a Repeated summary when anything repeated or the caller
 * recovered.
 */
#include "gateway/failure_run.hpp"

#include <utility>

namespace gateway {
namespace {

bool same_failure(const Failure& a, const Failure& b) {
  if (a.index() != b.index()) return false;
  if (const auto* closed = std::get_if<Disconnected>(&a)) {
    const auto& other = std::get<Disconnected>(b);
    return closed->code == other.code && closed->reason == other.reason;
  }
  return std::get<Error>(a).text == std::get<Error>(b).text;
}

Failure quieted(Failure failure) {
  std::visit([](auto& record) { record.quiet = true; }, failure);
  return failure;
}

}  // namespace

void FailureRun::report(Failure failure, bool lost, bool after_link) {
  const bool repeat = failure_ && same_failure(*failure_, failure);
  if (repeat) {
    ++repeats_;
  } else {
    // A different failure first closes the previous run, so its Repeated summary is pushed before
    // the new failure.
    end(false);
    failure_ = failure;
  }
  after_link_ = after_link;
  if (lost) inbox_.push(ConnectionLost{repeat});
  std::visit([this](auto record) { inbox_.push(std::move(record)); }, repeat ? quieted(failure) : failure);
}

void FailureRun::end(bool recovered) {
  if (failure_ && (repeats_ > 0 || recovered)) inbox_.push(Repeated{*failure_, repeats_, recovered});
  failure_.reset();
  repeats_ = 0;
}

}  // namespace gateway
