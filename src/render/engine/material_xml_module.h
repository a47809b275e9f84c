#pragma once

// The C interface of the material XML reader, a shared module of this project
// (libqelbrin_material_xml.so, built beside the executables). The XML library
// and everything it pulls in are mapped only when the first material file is
// parsed: the engine opens the module then, not at start-up.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a function or a structure below changes.
#define QELBRIN_MATERIAL_XML_INTERFACE 1
#define QELBRIN_MATERIAL_XML_MODULE "libqelbrin_material_xml.so"

// What qelbrin_material_xml_read found.
enum
{
    e_MaterialXml_Read = 0,       // a "material" root; its values went to the reader
    e_MaterialXml_Unreadable = 1, // not well-formed XML, or no root element
    e_MaterialXml_OtherRoot = 2,  // well-formed, but the root is not "material"
    e_MaterialXml_NotStarted = 3, // qelbrin_material_xml_start has not succeeded
};

// The kind of a parameter's value text.
enum
{
    e_MaterialXml_Float = 1,
    e_MaterialXml_Float4 = 2,
};

// Called in document order: the root's type (only when the attribute is
// present), then every parameter with a semantic and a float or float4 child,
// then every texture with a file child (semantic null when it has none). The
// texts are the elements' contents as they are, in the locale's code page.
struct SMaterialXmlReader
{
    void* m_pContext;
    void (*m_pfnType)(void* p_pContext, const char* p_szType);
    void (*m_pfnParameter)(void* p_pContext, const char* p_szSemantic, int p_nKind, const char* p_szText);
    void (*m_pfnTexture)(void* p_pContext, const char* p_szSemantic, const char* p_szFile);
};

int qelbrin_material_xml_interface(void);
// Starts the XML library and makes the parser; 1 on success. Again after a
// stop starts it again.
int qelbrin_material_xml_start(void);
void qelbrin_material_xml_stop(void);
// Parses a document held in memory; p_szName names it in the XML library's
// messages. Nothing outside the bytes is fetched (no external DTD or entity).
int qelbrin_material_xml_read(const unsigned char* p_pBytes, size_t p_nSize, const char* p_szName,
                              const struct SMaterialXmlReader* p_pReader);

typedef int (*PFN_MaterialXmlInterface)(void);
typedef int (*PFN_MaterialXmlStart)(void);
typedef void (*PFN_MaterialXmlStop)(void);
typedef int (*PFN_MaterialXmlRead)(const unsigned char*, size_t, const char*, const struct SMaterialXmlReader*);

#ifdef __cplusplus
}
#endif
