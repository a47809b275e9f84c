// The material XML reader, built as its own shared module (see
// material_xml_module.h). Nothing here may throw across the C interface.

#include "render/engine/material_xml_module.h"

#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>

// C linkage keeps the names unmangled and default visibility exports them; the loader looks them
// up with dlsym by their plain names.
#define QELBRIN_MATERIAL_XML_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
using namespace xercesc;

// Element and attribute names in Xerces' own character type, converted once at start so that the
// lookups for each file need no conversion.
struct SVocabulary
{
    XMLCh* m_szMaterial = nullptr;
    XMLCh* m_szType = nullptr;
    XMLCh* m_szParameter = nullptr;
    XMLCh* m_szSemantic = nullptr;
    XMLCh* m_szFloat = nullptr;
    XMLCh* m_szFloat4 = nullptr;
    XMLCh* m_szTexture = nullptr;
    XMLCh* m_szFile = nullptr;
};

bool g_bStarted = false;
// One parser serves all the reads, so each read has to clear out its document before the next one.
XercesDOMParser* g_pParser = nullptr;
HandlerBase* g_pErrorHandler = nullptr;
SecurityManager* g_pSecurity = nullptr;
SVocabulary g_Vocabulary;

// Copies the text into a std::string and gives Xerces' buffer back to Xerces, which allocated it.
// Null text becomes an empty string.
std::string Transcoded(const XMLCh* p_szText)
{
    if (p_szText == nullptr)
        return std::string();
    char* szBytes = XMLString::transcode(p_szText);
    std::string sText = szBytes != nullptr ? szBytes : "";
    XMLString::release(&szBytes);
    return sText;
}

// Text of a node, as bytes.
std::string NodeText(const DOMNode* p_pNode)
{
    return p_pNode != nullptr ? Transcoded(p_pNode->getTextContent()) : std::string();
}

// Returns false for a missing attribute and leaves p_rText as it was; a present but empty one
// gives true and an empty text.
bool Attribute(const DOMElement* p_pElement, const XMLCh* p_szName, std::string& p_rText)
{
    if (!p_pElement->hasAttribute(p_szName))
        return false;
    p_rText = Transcoded(p_pElement->getAttribute(p_szName));
    return true;
}

// getElementsByTagName covers all descendants in document order, so the match may lie deeper than
// a direct child.
const DOMNode* FirstChildNamed(const DOMElement* p_pElement, const XMLCh* p_szName)
{
    DOMNodeList* pList = p_pElement->getElementsByTagName(p_szName);
    return pList != nullptr && pList->getLength() > 0 ? pList->item(0) : nullptr;
}

// The root's values, up to anything the XML library throws on.
void ReadBody(const DOMElement* p_pRoot, const SMaterialXmlReader& p_rReader)
{
    std::string sText;
    // The callbacks run in a fixed order, type, parameters, textures, wherever these stand in the
    // file.
    if (Attribute(p_pRoot, g_Vocabulary.m_szType, sText) && p_rReader.m_pfnType != nullptr)
        p_rReader.m_pfnType(p_rReader.m_pContext, sText.c_str());

    DOMNodeList* pParameters = p_pRoot->getElementsByTagName(g_Vocabulary.m_szParameter);
    for (XMLSize_t i = 0; pParameters != nullptr && i < pParameters->getLength(); ++i)
    {
        const DOMElement* pParameter = static_cast<const DOMElement*>(pParameters->item(i));
        // A float element is preferred: a parameter holding both float and float4 is reported as
        // float. One with neither is skipped.
        int nKind = e_MaterialXml_Float;
        const DOMNode* pValue = FirstChildNamed(pParameter, g_Vocabulary.m_szFloat);
        if (pValue == nullptr)
        {
            nKind = e_MaterialXml_Float4;
            pValue = FirstChildNamed(pParameter, g_Vocabulary.m_szFloat4);
        }
        if (pValue == nullptr)
            continue;
        const std::string sValue = NodeText(pValue);
        // A parameter without a semantic attribute is skipped, since there is no name to store its
        // value under.
        if (Attribute(pParameter, g_Vocabulary.m_szSemantic, sText) && p_rReader.m_pfnParameter != nullptr)
            p_rReader.m_pfnParameter(p_rReader.m_pContext, sText.c_str(), nKind, sValue.c_str());
    }

    DOMNodeList* pTextures = p_pRoot->getElementsByTagName(g_Vocabulary.m_szTexture);
    for (XMLSize_t i = 0; pTextures != nullptr && i < pTextures->getLength(); ++i)
    {
        const DOMElement* pTexture = static_cast<const DOMElement*>(pTextures->item(i));
        // When the attribute is missing, sText still holds the text of an earlier element, so the
        // flag decides below whether it is passed or null.
        const bool bSemantic = Attribute(pTexture, g_Vocabulary.m_szSemantic, sText);
        const DOMNode* pFile = FirstChildNamed(pTexture, g_Vocabulary.m_szFile);
        if (pFile == nullptr)
            continue; // no file: nothing to load
        const std::string sFile = NodeText(pFile);
        if (p_rReader.m_pfnTexture != nullptr)
            p_rReader.m_pfnTexture(p_rReader.m_pContext, bSemantic ? sText.c_str() : nullptr, sFile.c_str());
    }
}

void ReleaseVocabulary()
{
    // Addresses of the fields, so that release can also set them to null and a second call finds
    // nothing to free. A name added to SVocabulary has to be listed here too.
    XMLCh** apNames[] = {&g_Vocabulary.m_szMaterial, &g_Vocabulary.m_szType,   &g_Vocabulary.m_szParameter,
                         &g_Vocabulary.m_szSemantic, &g_Vocabulary.m_szFloat,  &g_Vocabulary.m_szFloat4,
                         &g_Vocabulary.m_szTexture,  &g_Vocabulary.m_szFile};
    for (XMLCh** ppName : apNames)
        if (*ppName != nullptr)
            XMLString::release(ppName);
}
} // namespace

QELBRIN_MATERIAL_XML_EXPORT int qelbrin_material_xml_interface(void)
{
    return QELBRIN_MATERIAL_XML_INTERFACE;
}

QELBRIN_MATERIAL_XML_EXPORT int qelbrin_material_xml_start(void)
{
    // Starting again while running does nothing and reports success, which keeps Initialize and
    // Terminate paired.
    if (g_bStarted)
        return 1;
    try
    {
        XMLPlatformUtils::Initialize();
    }
    catch (...)
    {
        return 0;
    }
    g_bStarted = true;
    g_pParser = new XercesDOMParser();
    g_pErrorHandler = new HandlerBase();
    g_pSecurity = new SecurityManager();
    // Caps entity expansion, so a small file with nested entities cannot grow without bound in
    // memory.
    g_pSecurity->setEntityExpansionLimit(1000);
    // Validation always (errors without a grammar are ignored by the handler);
    // the files are local: no external DTD or entity is ever fetched.
    g_pParser->setValidationScheme(XercesDOMParser::Val_Always);
    g_pParser->setDoNamespaces(true);
    g_pParser->setErrorHandler(g_pErrorHandler);
    g_pParser->setLoadExternalDTD(false);
    g_pParser->setDisableDefaultEntityResolution(true);
    g_pParser->setSecurityManager(g_pSecurity);
    // Entities appear in the tree as their text, without reference nodes in between.
    g_pParser->setCreateEntityReferenceNodes(false);
    // Transcoding needs the library to be initialized, so the names are made after Initialize.
    g_Vocabulary.m_szMaterial = XMLString::transcode("material");
    g_Vocabulary.m_szType = XMLString::transcode("type");
    g_Vocabulary.m_szParameter = XMLString::transcode("parameter");
    g_Vocabulary.m_szSemantic = XMLString::transcode("semantic");
    g_Vocabulary.m_szFloat = XMLString::transcode("float");
    g_Vocabulary.m_szFloat4 = XMLString::transcode("float4");
    g_Vocabulary.m_szTexture = XMLString::transcode("texture");
    g_Vocabulary.m_szFile = XMLString::transcode("file");
    return 1;
}

// The parser, its helpers and the names go before Terminate, because freeing them still needs the
// running library.
QELBRIN_MATERIAL_XML_EXPORT void qelbrin_material_xml_stop(void)
{
    if (!g_bStarted)
        return;
    delete g_pParser;
    g_pParser = nullptr;
    delete g_pErrorHandler;
    g_pErrorHandler = nullptr;
    delete g_pSecurity;
    g_pSecurity = nullptr;
    ReleaseVocabulary();
    XMLPlatformUtils::Terminate();
    g_bStarted = false;
}

// Parses the bytes, checks the root element and reports the content through the callbacks before
// returning. The strings handed to a callback last just for that call, so the receiver has to copy
// them.
QELBRIN_MATERIAL_XML_EXPORT int qelbrin_material_xml_read(const unsigned char* p_pBytes, size_t p_nSize,
                                                          const char* p_szName, const SMaterialXmlReader* p_pReader)
{
    if (!g_bStarted || g_pParser == nullptr)
        return e_MaterialXml_NotStarted;
    if (p_pBytes == nullptr || p_nSize == 0 || p_pReader == nullptr)
        return e_MaterialXml_Unreadable;
    bool bParsed = true;
    try
    {
        // The false means the source does not take ownership: the bytes stay the caller's and have
        // to remain valid until parse returns. The name serves as the document's id.
        MemBufInputSource Source(reinterpret_cast<const XMLByte*>(p_pBytes), XMLSize_t(p_nSize),
                                 p_szName != nullptr ? p_szName : "", false);
        // HandlerBase ignores warnings and errors but throws on a fatal one, so XML that is not
        // well formed ends in the catch below.
        g_pParser->parse(Source);
    }
    catch (...)
    {
        bParsed = false;
    }
    // Starts as read, so a throw inside ReadBody still counts as success with the values delivered
    // so far.
    int nResult = e_MaterialXml_Read;
    try
    {
        DOMDocument* pDocument = bParsed ? g_pParser->getDocument() : nullptr;
        DOMElement* pRoot = pDocument != nullptr ? pDocument->getDocumentElement() : nullptr;
        if (!bParsed || pRoot == nullptr)
            nResult = e_MaterialXml_Unreadable;
        else if (!XMLString::equals(pRoot->getTagName(), g_Vocabulary.m_szMaterial))
            nResult = e_MaterialXml_OtherRoot;
        else
            ReadBody(pRoot, *p_pReader);
    }
    catch (...)
    {
        // What was read before the throw stays read.
    }
    try
    {
        // Takes the document from the parser and frees it now. For the other results,
        // resetDocumentPool below does the freeing.
        if (nResult == e_MaterialXml_Read)
            if (DOMDocument* pAdopted = g_pParser->adoptDocument())
                pAdopted->release();
        g_pParser->resetDocumentPool();
    }
    catch (...)
    {
    }
    return nResult;
}
