/*
 * Turns a material description into XML text and writes text to disk for tests. Callers fill an
 * SMaterialXml, using FloatParameter and Float4Parameter for the usual parameters, pass it to
 * MaterialXmlText and hand the result to WriteTextFile. The two steps share no state, so a test
 * can alter the text between them.
 */
#include "support/material_xml_writer.h"

#include <cstdio>
#include <filesystem>

namespace MaterialTest
{

namespace
{
// Looks at each input character once, so the ampersand of an entity just added is not escaped
// again.
std::string Escape(const std::string& p_sText)
{
    std::string sOut;
    for (char c : p_sText)
        switch (c)
        {
        case '&': sOut += "&amp;"; break;
        case '<': sOut += "&lt;"; break;
        case '>': sOut += "&gt;"; break;
        case '"': sOut += "&quot;"; break;
        default: sOut += c; break;
        }
    return sOut;
}

std::string SemanticAttribute(const std::string& p_sSemantic)
{
    return p_sSemantic.empty() ? std::string() : " semantic=\"" + Escape(p_sSemantic) + "\"";
}
} // namespace

std::string MaterialXmlText(const SMaterialXml& p_Material)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p_Material.m_sRoot;
    if (!p_Material.m_sType.empty())
        s += " type=\"" + Escape(p_Material.m_sType) + "\"";
    s += ">\n";
    for (const SMaterialParameter& Parameter : p_Material.m_aParameters)
    {
        s += "  <parameter" + SemanticAttribute(Parameter.m_sSemantic) + ">\n";
        // The two flags are independent: a parameter may get both elements or neither, and a set
        // flag with empty text gives an empty element.
        if (Parameter.m_bFloat)
            s += "    <float>" + Escape(Parameter.m_sFloat) + "</float>\n";
        if (Parameter.m_bFloat4)
            s += "    <float4>" + Escape(Parameter.m_sFloat4) + "</float4>\n";
        s += "  </parameter>\n";
    }
    for (const SMaterialTexture& Texture : p_Material.m_aTextures)
    {
        s += "  <texture" + SemanticAttribute(Texture.m_sSemantic) + ">\n";
        if (Texture.m_bFileElement)
            s += "    <file>" + Escape(Texture.m_sFile) + "</file>\n";
        s += "  </texture>\n";
    }
    // Goes in unescaped, unlike the values above, so it can hold whole elements.
    s += p_Material.m_sExtra;
    s += "</" + p_Material.m_sRoot + ">\n";
    return s;
}

SMaterialParameter FloatParameter(const std::string& p_sSemantic, const std::string& p_sValue)
{
    SMaterialParameter Parameter;
    Parameter.m_sSemantic = p_sSemantic;
    Parameter.m_sFloat = p_sValue;
    Parameter.m_bFloat = true;
    return Parameter;
}

SMaterialParameter Float4Parameter(const std::string& p_sSemantic, const std::string& p_sValue)
{
    SMaterialParameter Parameter;
    Parameter.m_sSemantic = p_sSemantic;
    Parameter.m_sFloat4 = p_sValue;
    Parameter.m_bFloat4 = true;
    return Parameter;
}

bool WriteTextFile(const std::string& p_sPath, const std::string& p_sText)
{
    std::error_code Error;
    // An existing folder is no error. A failure here shows up when fopen cannot open the path.
    std::filesystem::create_directories(std::filesystem::path(p_sPath).parent_path(), Error);
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bDone = std::fwrite(p_sText.data(), 1, p_sText.size(), pFile) == p_sText.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may only be written out then.
    return std::fclose(pFile) == 0 && bDone;
}

}  // namespace MaterialTest
