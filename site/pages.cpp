/*
 * Builds the HTML of every page the site serves as strings: the keyword probe page, the two forms
 * of a result page, a shop's contact page, and the busy, verification, not-found and closed pages.
 * The probe, no-token, result and contact builders take a redesigned flag; when it is set, they
 * write the same content under other classes, labels and link shapes. form1Share splits a result
 * page's listings: listingForm1 writes the first part after the result count, and listingForm2
 * writes the rest as a bare fragment. Both must receive the same listings for each listing to
 * appear exactly once.
 */
#include "pages.h"

namespace site {
namespace {

// Head of every search page. Nothing in it may hold "s-" in any letter case:
// the first one on a probe page begins the keyword's token.
constexpr const char* kHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>瀚岭商谷 供应商搜索</title></head>\n<body>\n";
// Shared closing of the full pages. listingForm2 returns a fragment without head or tail, and
// notFoundPage writes its own bare markup.
constexpr const char* kTail = "\n</body></html>\n";
// Every search page offers the business models; a probe page is told by it.
constexpr const char* kFilterBar =
    "<dl><dt>经营模式：</dt><dd><a href=\"#\">生产型</a><a href=\"#\">贸易型</a><a href=\"#\">服务型</a></dd></dl>\n";
// The same three models as kFilterBar under another label, so a redesigned probe page lacks the
// "经营模式" mark of the site's own.
constexpr const char* kRedesignedFilterBar =
    "<ul class=\"modes\"><li class=\"label\">经营类型</li><li><a href=\"#\">生产型</a></li><li><a "
    "href=\"#\">贸易型</a></li><li><a href=\"#\">服务型</a></li></ul>\n";

std::string listingBlock(const PageContext& context, const Listing& listing) {
  const Company& c = listing.company;
  const std::string shop = "http://" + c.id + "." + context.shopDomain;
  std::string block;
  block += "<div class=\"item\"><div class=\"logo\"><a data-rank=\"10\" href=\"" + shop +
           "/\" rel=\"nofollow\"><img src=\"/img/logo.png\" alt=\"\"></a></div>\n";
  block += "<div class=\"info\"><h3><a class=\"name\" href=\"" + shop + "\" target=\"_blank\">" + listing.html +
           "</a></h3>\n";
  block += "<p>主营产品：" + c.industry + "</p><p>所在地区：" + c.provinceName + " " + c.cityName + "</p>\n";
  if (c.verified) block += "<p class=\"badge\">执照已审核</p>\n";
  block += "<p class=\"level\">商铺成长等级</p></div></div>\n";
  return block;
}

// The same listing with other markers: no growth level to split on, links
// whose attributes stand in another order, another badge.
std::string redesignedListingBlock(const PageContext& context, const Listing& listing) {
  const Company& c = listing.company;
  const std::string shop = "http://" + c.id + "." + context.shopDomain;
  std::string block =
      "<li class=\"card\"><a href=\"" + shop + "/\" class=\"card-logo\"><img src=\"/img/logo.png\"></a>\n";
  block += "<h4><a target=\"_blank\" href=\"" + shop + "\">" + listing.html + "</a></h4>\n";
  block += "<p>主营：" + c.industry + "</p><p>地区：" + c.provinceName + " " + c.cityName + "</p>\n";
  if (c.verified) block += "<span class=\"tag\">已认证</span>\n";
  block += "<span class=\"stars\">店铺等级</span></li>\n";
  return block;
}

// Writes listings from index from up to, but not including, to, and stops at the end of the
// vector. So to may exceed the size, and a from at or past the size gives an empty string.
std::string listingBlocks(const PageContext& context, const std::vector<Listing>& listings, std::size_t from,
                          std::size_t to, bool redesigned) {
  std::string html;
  for (std::size_t i = from; i < to && i < listings.size(); ++i) {
    html += redesigned ? redesignedListingBlock(context, listings[i]) : listingBlock(context, listings[i]);
  }
  return html;
}

// The contact details as a list of terms, without any of the labels the
// site's own page writes them after.
std::string redesignedContactPage(const Company& company, const std::string& searchHost) {
  const Contact& v = company.contact;
  std::string html = "<!DOCTYPE html>\n<html><head><meta content=\"" + company.name + "联系我们," + company.name +
                     "电话\" name=\"description\"><meta charset=\"utf-8\">\n<title>" + company.name +
                     " - 联系我们</title></head>\n<body>\n<div class=\"nav\"><a href=\"http://" + searchHost +
                     "/\">首页</a></div>\n<dl class=\"contact-card\">\n";
  // Empty values are left out along with their term, whereas the site's own contact page writes
  // fax and email lines even when they are empty.
  const std::pair<const char*, const std::string*> terms[] = {
      {"联系人", &v.person},  {"移动电话", &v.mobile}, {"固定电话", &v.telephone}, {"传真号码", &v.fax},
      {"电子邮箱", &v.email}, {"QQ号码", &v.qq},       {"公司地址", &v.address}};
  for (const auto& [term, value] : terms) {
    if (!value->empty()) html += "<dt>" + std::string(term) + "</dt><dd>" + *value + "</dd>\n";
  }
  html += "</dl>";
  return html + kTail;
}

}  // namespace

// Form 1's share of a page's listings, rounding up: 40 listings split 20 and 20, 5 split 3 and 2,
// 1 splits 1 and 0, and 0 gives none.
std::size_t form1Share(std::size_t listings) { return (listings + 1) / 2; }

// The token appears only in links: /s-TOKEN.html in the site's markup, and /list/TOKEN/ when
// redesigned, which has no "s-" link at all. In the site's markup the hint link is the first thing
// after kHead, so its "/s-" is the first on the page. The category block is written only when
// there are categories; the filter bar is always written.
std::string probePage(const PageContext& context, const std::vector<Category>& categories, bool redesigned) {
  std::string html = kHead;
  if (redesigned) {
    html +=
        "<div class=\"hint\">相关搜索：<a href=\"/list/" + context.token + "/\">" + context.keyword + "</a></div>\n";
    html += "<div class=\"filters\">\n";
    if (!categories.empty()) {
      html += "<ul class=\"industries\"><li class=\"label\">行业类目</li>\n";
      for (const Category& category : categories) {
        html += "<li><a href=\"/list/" + context.token + "/?cat=" + category.id + "\">" + category.name + "</a></li>\n";
      }
      html += "</ul>\n";
    }
    html += kRedesignedFilterBar;
    html += "</div>";
    return html + kTail;
  }
  html += "<div class=\"hint\">相关搜索：<a href=\"/s-" + context.token + ".html\">" + context.keyword + "</a></div>\n";
  html += "<div class=\"filter\">\n";
  if (!categories.empty()) {
    html += "<dl><dt>主营行业：</dt><dd>\n";
    for (const Category& category : categories) {
      html += "<a href=\"/s-" + context.token + ".html?cateid=" + category.id + "\" rel=\"external nofollow\">" +
              category.name + "</a>\n";
    }
    html += "</dd></dl>\n";
  }
  html += kFilterBar;
  html += "</div>";
  return html + kTail;
}

// Carries the filter bar, so the page still has the mark of a probe page, but it holds no "s-"
// link and no token. The keyword is inserted as given.
std::string noTokenPage(const std::string& keyword, bool redesigned) {
  return std::string(kHead) + "<div class=\"empty\">没有找到与“" + keyword + "”相关的供应商。</div>\n" +
         (redesigned ? kRedesignedFilterBar : kFilterBar) + kTail;
}

// resultCount is the search's total, passed separately, not the number of listings on this page.
// Only the first form1Share listings are written.
std::string listingForm1(const PageContext& context, int resultCount, const std::vector<Listing>& listings,
                         bool redesigned) {
  std::string html = kHead;
  const std::size_t half = form1Share(listings.size());
  if (redesigned) {
    html += "<div class=\"result-head\">为您找到<b>" + std::to_string(resultCount) + "</b>家相关供应商</div>\n";
    html += "<div class=\"tabs\"><a href=\"#\">全部</a><a href=\"#\">已认证</a></div>\n<ul class=\"result-list\">\n";
    html += listingBlocks(context, listings, 0, half, true);
    html += "</ul>\n<div class=\"join\"><a href=\"#\">商家入驻</a>，免费发布产品</div>";
    return html + kTail;
  }
  html += "<div class=\"summary\">共找到<span>" + std::to_string(resultCount) + "</span>条相关供应商</div>\n";
  html += "<div class=\"tabs\"><a href=\"#\">全部</a><a href=\"#\">执照已审核</a></div>\n<div class=\"list\">\n";
  html += listingBlocks(context, listings, 0, half, false);
  html += "</div>\n<div class=\"join\"><a href=\"#\">我是供应商</a>，免费发布产品</div>";
  return html + kTail;
}

// A fragment with no head or tail, holding the listings from form1Share onward. A page with a
// single listing gives an empty list here.
std::string listingForm2(const PageContext& context, const std::vector<Listing>& listings, bool redesigned) {
  if (redesigned) {
    return "<ul class=\"result-list next-half\">\n" +
           listingBlocks(context, listings, form1Share(listings.size()), listings.size(), true) +
           "</ul>\n<div class=\"pages\">下一页</div>\n";
  }
  std::string html = "<div class=\"list more\">\n";
  html += listingBlocks(context, listings, form1Share(listings.size()), listings.size(), false);
  html += "</div>\n<div class=\"pager\">下一页</div>\n";
  return html;
}

// Template 1 writes mobile and telephone as paragraphs; the other templates write them as list
// items. Only template 0 puts the telephone label outside its span. Fax and email are always
// written, empty or not; QQ and address are written only when present.
std::string contactPage(const Company& company, const std::string& searchHost, bool redesigned) {
  if (redesigned) return redesignedContactPage(company, searchHost);
  const Contact& v = company.contact;
  const int t = company.contactTemplate;
  std::string html = "<!DOCTYPE html>\n<html><head><meta content=\"" + company.name + "联系方式," + company.name +
                     "电话\" name=\"description\"><meta charset=\"utf-8\">\n";
  // The person stands in the title (second template), in <strong> (first) or
  // behind a line break and 31 spaces (third); each page holds one of them.
  if (t == 0) html += "<title>" + company.name + "联系方式</title>";
  if (t == 1) html += "<title>" + v.person + ":" + company.name + "联系方式</title>";
  html += "</head>\n<body>\n<div class=\"nav\"><a href=\"http://" + searchHost + "/\">首页</a></div>\n";
  html += "<div class=\"contact\">\n";
  if (t == 0) html += "<p class=\"person\"><strong>" + v.person + "</strong></p>\n";
  // Template 2 leaves out the whole person block when there is no person, whereas templates 0 and
  // 1 write the person even when it is empty.
  if (t == 2 && !v.person.empty()) {
    html += "<div class=\"person\">\r\n                               <span>" + v.person + "&nbsp;</span></div>\n";
  }
  if (t == 1) {
    html += "<p>联系人</br>手机:" + v.mobile + "</p>\n";
    html += "<p>电话：" + v.telephone + "</p>\n";
  } else {
    html += "<li>手机：<small>" + v.mobile + "</small></li>\n";
    html += t == 0 ? "<li>电话：<span>" + v.telephone + "</span></li>\n"
                   : "<li><span>电话:" + v.telephone + "</span></li>\n";
  }
  html += "<li>传真：<span>" + v.fax + "</span></li>\n";
  html += "<li>邮箱：<span>" + v.email + "</span></li>\n";
  if (!v.qq.empty()) {
    // The QQ number appears only in the link's query string, as uin; the link text is fixed.
    html += "<li>QQ：<a href=\"http://wpa.qq.com/msgrd?v=3&uin=" + v.qq + "&site=qq&menu=yes\">在线交谈</a></li>\n";
  }
  if (!v.address.empty()) html += "<li>地址： <span>" + v.address + "</span></li>\n";
  html += "</div>";
  return html + kTail;
}

std::string busyPage() { return std::string(kHead) + "<div class=\"busy\">系统繁忙，请稍后再试</div>" + kTail; }

// Uses its own head rather than kHead, so it shares neither title nor markers with the search
// pages.
std::string verificationPage() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>访问验证</title></head>\n<body>\n"
         "<div class=\"verify\"><h3>访问验证</h3><p>您的访问过于频繁，请拖动滑块完成验证后继续访问。</p></div>" +
         std::string(kTail);
}

// A bare body without DOCTYPE or charset, holding only the status text.
std::string notFoundPage() { return "<html><body>404 Not Found</body></html>\n"; }

// Uses the search pages' head with a notice where the contact details would be, so it holds none
// of the contact page's markers.
std::string closedPage() {
  return std::string(kHead) + "<div class=\"closed\"><h3>该店铺已关闭</h3><p>您访问的页面不存在或已下线。</p></div>" +
         kTail;
}

}  // namespace site
