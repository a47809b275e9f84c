#pragma once

// Material XML fixtures: a root element (normally "material") with an
// optional type, "parameter" elements holding "float" or "float4" text and
// "texture" elements holding "file" text, each with a "semantic" attribute.

#include <string>
#include <vector>

namespace MaterialTest
{

struct SMaterialParameter
{
    std::string m_sSemantic;   // empty: no attribute
    std::string m_sFloat;      // written when m_bFloat
    std::string m_sFloat4;     // written when m_bFloat4
    bool m_bFloat = false;
    bool m_bFloat4 = false;
};

struct SMaterialTexture
{
    std::string m_sSemantic;   // empty: no attribute
    std::string m_sFile;
    bool m_bFileElement = true;
};

struct SMaterialXml
{
    std::string m_sRoot = "material";
    std::string m_sType;       // empty: no type attribute
    std::vector<SMaterialParameter> m_aParameters;
    std::vector<SMaterialTexture> m_aTextures;
    std::string m_sExtra;      // copied inside the root as it stands
};

std::string MaterialXmlText(const SMaterialXml& p_Material);
// A float and a float4 parameter.
SMaterialParameter FloatParameter(const std::string& p_sSemantic, const std::string& p_sValue);
SMaterialParameter Float4Parameter(const std::string& p_sSemantic, const std::string& p_sValue);
bool WriteTextFile(const std::string& p_sPath, const std::string& p_sText);

}  // namespace MaterialTest
