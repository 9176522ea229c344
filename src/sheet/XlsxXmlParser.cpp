/*
 * Streams one package part through expat into an XlsxXmlHandler. The constructor wires the static
 * XlsxXmlCallbacks to the parser, and each callback strips any namespace prefix before forwarding
 * to the handler. A handler's exception is caught inside the callback, kept, and the parse
 * stopped. A document type or entity declaration stops it with a reason. fail() then throws,
 * preferring the handler's exception, then that reason, then expat's own error. feed and finish
 * parse a part in one pass, while feedSome, finishSome and resume let a handler pause after an
 * element and hand control back to the caller.
 */
#include "sheet/XlsxXmlParser.h"

#include <expat.h>

#include <climits>
#include <cstring>

#include "sheet/SheetError.h"
#include "sheet/XlsxArchive.h"

namespace vip::sheet {

// strrchr finds the last colon, so "a:b:c" gives "c", and a name with no colon comes back whole.
std::string_view xmlLocalName(const char* qualified) {
  const char* colon = std::strrchr(qualified, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(qualified);
}

const char* xmlAttribute(const char** attributes, std::string_view name) {
  // expat lays attributes out as name, value pairs ended by a null name, hence the step of two;
  // the first pair whose local name matches wins.
  for (const char** a = attributes; a[0] != nullptr; a += 2) {
    if (xmlLocalName(a[0]) == name) return a[1];
  }
  return nullptr;
}

// The C callbacks: no exception may cross expat's frames, so a handler's
// exception is kept and the parser stopped.
struct XlsxXmlCallbacks {
  static XlsxXmlParser& self(void* data) { return *static_cast<XlsxXmlParser*>(data); }

  static void stop(XlsxXmlParser& parser) {
    // This runs inside a catch block, so current_exception is the handler's exception; XML_FALSE
    // is a hard stop, making XML_Parse return an error that leads to fail().
    parser.m_handlerError = std::current_exception();
    XML_StopParser(parser.m_parser, XML_FALSE);
  }

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    XlsxXmlParser& parser = self(data);
    try {
      parser.m_handler.startElement(xmlLocalName(name), attributes);
    } catch (...) {
      stop(parser);
    }
  }

  static void end(void* data, const XML_Char* name) {
    XlsxXmlParser& parser = self(data);
    try {
      parser.m_handler.endElement(xmlLocalName(name));
    } catch (...) {
      stop(parser);
    }
  }

  static void text(void* data, const XML_Char* chars, int length) {
    XlsxXmlParser& parser = self(data);
    try {
      parser.m_handler.characters(std::string_view(chars, static_cast<std::size_t>(length)));
    } catch (...) {
      stop(parser);
    }
  }

  static void refuse(XlsxXmlParser& parser, const char* what) {
    // Only the first reason is kept; a later declaration reported before the stop takes effect
    // cannot overwrite it.
    if (parser.m_refusal.empty()) parser.m_refusal = what;
    XML_StopParser(parser.m_parser, XML_FALSE);
  }

  static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    refuse(self(data), "holds a document type declaration, which workbooks never use");
  }

  static void entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                     const XML_Char*, const XML_Char*, const XML_Char*) {
    refuse(self(data), "declares an entity, which workbooks never use");
  }

  static int externalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                            const XML_Char*) {
    refuse(self(XML_GetUserData(parser)), "refers to an external entity");
    // Returning an error makes expat abort, and fail() then reports the refusal set just above
    // rather than expat's generic message.
    return XML_STATUS_ERROR;
  }
};

XlsxXmlParser::XlsxXmlParser(XlsxXmlHandler& handler, std::string fileName, std::string partName)
    : m_parser(XML_ParserCreate(nullptr)),
      m_handler(handler),
      m_fileName(std::move(fileName)),
      m_partName(std::move(partName)) {
  if (m_parser == nullptr)
    throw SheetError(SheetError::Kind::Limits, m_fileName + ": out of memory for the XML parser");
  // self() casts this pointer back; the parser cannot be moved or copied, so the pointer stays
  // valid for the parser's life.
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, XlsxXmlCallbacks::start, XlsxXmlCallbacks::end);
  XML_SetCharacterDataHandler(m_parser, XlsxXmlCallbacks::text);
  XML_SetStartDoctypeDeclHandler(m_parser, XlsxXmlCallbacks::doctype);
  XML_SetEntityDeclHandler(m_parser, XlsxXmlCallbacks::entity);
  XML_SetExternalEntityRefHandler(m_parser, XlsxXmlCallbacks::externalEntity);
  // Parameter entities are never parsed, so no external DTD subset is ever fetched.
  XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XlsxXmlParser::~XlsxXmlParser() {
  XML_ParserFree(m_parser);
}

void XlsxXmlParser::feed(std::span<const char> chunk) {
  // expat takes int lengths; the archive hands out far smaller chunks, but a
  // caller's span is split all the same.
  while (chunk.size() > INT_MAX / 2) {
    parse(chunk.data(), INT_MAX / 2, false);
    chunk = chunk.subspan(INT_MAX / 2);
  }
  parse(chunk.data(), static_cast<int>(chunk.size()), false);
}

void XlsxXmlParser::finish() {
  parse(nullptr, 0, true);
}

void XlsxXmlParser::parse(const char* data, int length, bool last) {
  if (XML_Parse(m_parser, data, length, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) fail();
}

void XlsxXmlParser::pause() {
  // Only from inside a handler; a stop already asked for (an error) wins.
  if (!m_handlerError) XML_StopParser(m_parser, XML_TRUE);
}

XlsxXmlParser::Progress XlsxXmlParser::check(int status) {
  if (status == XML_STATUS_SUSPENDED) return Progress::Paused;
  if (status != XML_STATUS_OK) fail();
  return Progress::Done;
}

XlsxXmlParser::Progress XlsxXmlParser::feedSome(std::span<const char> chunk) {
  // The archive's chunks are far below expat's int limit.
  if (chunk.size() > INT_MAX / 2)
    throw SheetError(SheetError::Kind::Limits, m_fileName + ": a chunk of " + m_partName +
                                                   " is too large to parse in one step");
  return check(XML_Parse(m_parser, chunk.data(), static_cast<int>(chunk.size()), XML_FALSE));
}

XlsxXmlParser::Progress XlsxXmlParser::finishSome() {
  return check(XML_Parse(m_parser, nullptr, 0, XML_TRUE));
}

XlsxXmlParser::Progress XlsxXmlParser::resume() {
  // expat continues in the buffer of the call that was suspended, which is why that chunk must
  // outlive the pause.
  return check(XML_ResumeParser(m_parser));
}

void XlsxXmlParser::fail() {
  // The handler's exception is why the parse stopped, so it is passed on unchanged ahead of
  // expat's error.
  if (m_handlerError) std::rethrow_exception(m_handlerError);
  std::string where =
      m_partName + " (line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ")";
  if (!m_refusal.empty())
    throw SheetError(SheetError::Kind::Malformed,
                     m_fileName + ": the part " + where + " " + m_refusal);
  throw SheetError(SheetError::Kind::Malformed, m_fileName + ": malformed XML in " + where + ": " +
                                                    XML_ErrorString(XML_GetErrorCode(m_parser)));
}

// finish() tells expat the input has ended, so a part cut off mid-element fails here rather than
// passing silently.
void readXmlPart(XlsxArchive& archive, const std::string& part, XlsxXmlHandler& handler) {
  XlsxXmlParser parser(handler, archive.fileName(), part);
  archive.read(part, [&](std::span<const char> chunk) { parser.feed(chunk); });
  parser.finish();
}

}  // namespace vip::sheet
