// Reading SVG (XML) and rendered HTML pages in tests, with libxml2 and XPath.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wg2test {

// One element: its name, attributes and text content. It keeps its document alive.
class XmlNode {
public:
    XmlNode(std::shared_ptr<xmlDoc> doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}

    std::string name() const { return reinterpret_cast<const char*>(node_->name); }
    bool has(const char* attribute) const {
        return xmlHasProp(node_, reinterpret_cast<const xmlChar*>(attribute)) != nullptr;
    }
    std::string attr(const char* attribute) const {
        xmlChar* v = xmlGetProp(node_, reinterpret_cast<const xmlChar*>(attribute));
        if (v == nullptr) return {};
        std::string out(reinterpret_cast<const char*>(v));
        xmlFree(v);
        return out;
    }
    double number(const char* attribute) const { return std::stod(attr(attribute)); }
    std::string text() const {
        xmlChar* v = xmlNodeGetContent(node_);
        std::string out(v != nullptr ? reinterpret_cast<const char*>(v) : "");
        xmlFree(v);
        return out;
    }

private:
    std::shared_ptr<xmlDoc> doc_;
    xmlNodePtr node_;
};

class XmlDoc {
public:
    // XML (an SVG file); throws when it is not well-formed.
    static XmlDoc xml(const std::string& text) {
        xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "in.xml", "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        if (d == nullptr) throw std::runtime_error("not well-formed XML");
        return XmlDoc(d, true);
    }
    // An HTML page as a browser serialised it.
    static XmlDoc html(const std::string& text) {
        htmlDocPtr d =
            htmlReadMemory(text.data(), static_cast<int>(text.size()), "in.html", "UTF-8",
                           HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        if (d == nullptr) throw std::runtime_error("not HTML");
        return XmlDoc(d, false);
    }

    // The elements an XPath expression selects. In SVG files (which carry the SVG namespace)
    // write element names as *[local-name()='rect'] or use svg(), below.
    std::vector<XmlNode> all(const std::string& xpath) const {
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
            xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx.get()),
            xmlXPathFreeObject);
        std::vector<XmlNode> out;
        if (!result || result->nodesetval == nullptr) return out;
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            out.emplace_back(doc_, result->nodesetval->nodeTab[i]);
        }
        return out;
    }
    std::optional<XmlNode> first(const std::string& xpath) const {
        auto nodes = all(xpath);
        if (nodes.empty()) return std::nullopt;
        return nodes.front();
    }

private:
    XmlDoc(xmlDocPtr d, bool) : doc_(d, xmlFreeDoc) {}
    std::shared_ptr<xmlDoc> doc_;
};

// "//*[local-name()='NAME']": an element of that name wherever it is, namespace or not.
inline std::string svg(const std::string& name) {
    return "//*[local-name()='" + name + "']";
}

} // namespace wg2test
