// What the host is told of the cheque pages of a run, so that it can record
// what reached paper: each page as it is made, each page copy, and each print
// job the print system accepted. Texts are the run's Windows-1252.
#pragma once
#include <string>

namespace host {

class Deliveries {
 public:
  // One cheque page of the run.
  struct Page {
    int number = 0;                     // 1, 2, ... in the order the pages were made
    std::string source;                 // "MBC" for a reprint, else an order
    std::string consecutive;            // the selection entry's consecutive
    std::string bank, account, cheque;  // the paying account and the number on the page
    bool posted = false;                // false: an order printed without posting
  };
  virtual ~Deliveries() = default;
  virtual void page_made(const Page& page) = 0;
  // Page `number` was copied to `path` (a page image that stands for it).
  virtual void page_copied(int number, const std::string& path) = 0;
  // Every page made so far was accepted by the print system: `job` is the job
  // id it returned, or the print file when `to_file`.
  virtual void printed(const std::string& printer, bool to_file, const std::string& job) = 0;
};

}  // namespace host
