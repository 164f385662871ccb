// Writes the seed corpus of every fuzz target from the stand-in site's pages,
// in GBK as the program holds them, laid out as each target reads its input.
// Usage: fuzz-seeds CORPUS-DIR

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/tables.h"
#include "catalogue.h"
#include "net/text_rules.h"
#include "pages.h"
#include "platform/codepage.h"

namespace {

using platform::utf8ToGbk;

// The root that every seed is written under, set once from the command line before the first
// write.
std::filesystem::path corpus;

// Each target's seeds go in a subdirectory named after the target, created on first use; the file
// is opened in binary so GBK bytes and zero bytes are written unchanged.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::filesystem::path dir = corpus / target;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Parts of an input, apart by zero bytes.
std::string joined(const std::vector<std::string>& parts) {
  std::string input;
  // A zero byte goes before a part only once the input holds something, so the result has no
  // leading zero byte.
  for (const std::string& part : parts) input += (input.empty() ? "" : std::string(1, '\0')) + part;
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz-seeds CORPUS-DIR\n";
    // Exit code 2 for a wrong argument count, before any directory is touched.
    return 2;
  }
  corpus = argv[1];
  const std::string keyword = "轴承";
  const site::Catalogue catalogue(1, {{keyword, 6}}, {});
  // The token is dereferenced straight from tokenOf, so the catalogue must know the keyword it was
  // built with.
  const site::PageContext context{keyword, *catalogue.tokenOf(keyword), "shop.localhost:18080"};
  const std::vector<site::Listing> listings = catalogue.page(keyword, {}, 1);
  const std::string form1 = utf8ToGbk(site::listingForm1(context, catalogue.resultCount(keyword, {}), listings));
  const std::string form2 = utf8ToGbk(site::listingForm2(context, listings));
  // The result_listing seed is the first form's text between its two markers followed by the whole
  // second form, which is that target's joined text.
  const std::string joinedPage = net::textBetween(form1, "执照已审核"_gbk, "我是供应商"_gbk) + form2;
  const std::string probe = utf8ToGbk(site::probePage(context, catalogue.categories(keyword)));
  std::vector<std::string> contactPages;
  for (const site::Listing& listing : listings) {
    contactPages.push_back(utf8ToGbk(site::contactPage(listing.company, "search.localhost:18080")));
  }

  // Options: flags and the start, then the markers and the text.
  write("text_rules", "count", std::string("\x00\x01\x00", 3) + joined({"共找到<span>"_gbk, "</span>条"_gbk, form1}));
  // The three option bytes are the flags, then the start as a little-endian int16: here bit 0 is
  // set and the start is 1.
  write("text_rules", "person", std::string("\x01\x01\x00", 3) + joined({"<STRONG>", "</strong>", contactPages[0]}));
  // Flags 0x06 set bits 1 and 2, keeping unreserved bytes and encoding via UTF-8; the start bytes
  // C8 00 give 200. The right marker "#引号" stands for a double quote in the textBetween check.
  write("text_rules", "categories", std::string("\x06\xC8\x00", 3) + joined({"cateid", "#引号"_gbk, probe}));
  // 𠮷 sought where it stands across two four-byte sequences, then as itself.
  write("text_rules", "four-byte",
        std::string("\x04\x01\x00", 3) +
            joined({utf8ToGbk("\U00020BB7"), "4", "x\x81\x30\x95\x34\xB2\x35\x81\x30" + utf8ToGbk("\U00020BB7-㐀")}));

  // The filter text here is only the word separator, which leaves no nonblank word to filter by.
  write("result_listing", "page", joined({"-", joinedPage}));
  // The first listing's shown name becomes a filter word, with blank words around the extra
  // separators.
  write("result_listing", "filtered", joined({utf8ToGbk(site::shownName(listings[0].html)) + "- -", joinedPage}));

  // A page of each template, under no rules, some, and all.
  const char rules[] = {'\x00', '\x57', '\xFF'};
  // There is one seed per contact template. The template number indexes both `written` and
  // `rules`, so it must lie in 0 to 2. Rules byte 0x57 sets bits 0, 1, 2, 4 and 6: swap numbers,
  // strong mobiles, and require person, telephone and e-mail.
  std::vector<bool> written(3);
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const int t = listings[i].company.contactTemplate;
    if (written[static_cast<std::size_t>(t)]) continue;
    written[static_cast<std::size_t>(t)] = true;
    // The rules byte comes first and the page after it, the layout contact_page reads.
    write("contact_page", "template" + std::to_string(t), rules[t] + contactPages[i]);
  }

  write("probe_page", "categories", probe);
  write("probe_page", "no-token", utf8ToGbk(site::noTokenPage("无此词")));

  write("result_count", "page", form1);
  // A count of 2147483647, the 32-bit maximum, exercises the saturation edge of result_count.
  write("result_count", "saturated", utf8ToGbk(site::listingForm1(context, 2147483647, {})));

  // The second form is left unconverted, so this seed is UTF-8 rather than GBK.
  write("codepage", "utf8", site::listingForm2(context, listings));
  write("codepage", "gbk", contactPages[1]);
  // The characters run from U+20BB7 up to the last code point U+10FFFF, beyond what GBK's two-byte
  // characters hold.
  write("codepage", "gb18030", utf8ToGbk("\U00020BB7\u3400€\u9FB4\U0010FFFF"));
  const std::string wide = platform::toWide(contactPages[2], platform::kCodePageGbk, true);
  // The last two bytes, the terminating zero unit that toWide adds, are dropped.
  write("codepage", "utf16", wide.substr(0, wide.size() - 2));

  write("contact_address", "id", listings[0].company.id);
  // An ID followed by a host, path and '?'. '.', '/' and '?' are outside the allowed characters,
  // so the contact address must come back empty.
  write("contact_address", "steered", listings[1].company.id + ".evil.example/x?");

  std::vector<std::string> cells;
  for (const platform::window::Column& column : app::CompanyTable::columns()) cells.push_back(column.title);
  for (std::size_t i = 0; i < 3; ++i) {
    const site::Company& c = listings[i].company;
    const site::Contact& v = c.contact;
    cells.insert(cells.end(), {std::to_string(i + 1), c.id, utf8ToGbk(c.name), utf8ToGbk(v.person), utf8ToGbk(v.mobile),
                               utf8ToGbk(v.telephone), utf8ToGbk(v.fax), utf8ToGbk(v.email), v.qq,
                               utf8ToGbk("\"" + v.address + "\", " + c.provinceName)});
  }
  // The first byte is the column count minus one, since csv_fuzz reads it as data[0] % 16 + 1.
  // With ten titles, 40 cells give 40 / 4 - 1 = 9, which reads back as 10 columns.
  write("csv", "grid", static_cast<char>(cells.size() / 4 - 1) + joined(cells));
  return 0;
}
