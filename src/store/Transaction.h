#pragma once

#include "store/Backend.h"

namespace vip::store {

// A transaction over several store operations, taken when made and rolled
// back when it ends without commit(), on every path out.
class Transaction {
 public:
  // `numberBlock`: serial numbers drawn a block at a time (1: one by one).
  Transaction(Backend& backend, int numberBlock) : m_backend(backend) {
    m_backend.beginTransaction(numberBlock);
  }
  ~Transaction() {
    if (!m_done) m_backend.rollbackTransaction();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit() {
    m_backend.commitTransaction();
    m_done = true;
  }
  // Ends it without keeping anything (the destructor would do the same).
  void rollback() noexcept {
    if (m_done) return;
    m_backend.rollbackTransaction();
    m_done = true;
  }

 private:
  Backend& m_backend;
  bool m_done = false;
};

}  // namespace vip::store
