// The exported data tables as they must be, byte for byte, in hex.  Generated once from the
// code page's published Unicode mapping, independently of the module's own table.
#pragma once

constexpr const char* GOLDEN_WG2INIT =
    "5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f"
    "5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5fad5f5f5f5f5f"
    "5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f"
    "5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f"
    "c7fce9e2e4e0e5e7eaebe8efeeecc4c5c9e6c6f4f6f2fbf9ffd6dcf8a3d8d75f"
    "e1edf3faf1d1aababfaeacbdbca1abbb5f5f5f5f5fc1c2c0a95f5f5f5fa2a55f"
    "5f5f5f5f5f5fe3c35f5f5f5f5f5f5fa4f0d0cacbc85fcdcecf5f5f5f5fa6cc5f"
    "d3dfd4d2f5d5b5defedadbd9fdddafb4adb15fbeb6a7f7b8b0a8b7b9b3b25f5f"
    "c7fce9e2e4e05fe7eaebe8efee5fc45f5f5f5ff4f65ffbf95fd6dc5fa35f5f5f"
    "5f5f5f5f5f5f5f5f5f5facbd5f5fabbb5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f"
    "5f5f5f5f5f5f5fc35f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f5f"
    "5f5f5f5f5f5fb55f5f5f5f5f5f5f5f5fadb15f5f5fa75fb8b05f5f5f5f5f5f5f"
    "000000ffffffff000000ff000000ffffff00ff00ff00ffff8000000080000000"
    "80808000800080008080808080c0c0c054686f7573616e6473004d696c6c696f"
    "6e73000054696d657320314500001f001c001f001e001f001e001f001f001e00"
    "1f001e001f00";

constexpr const char* GOLDEN_OVERLAY =
    "9605794c6f74757320312d322d33204f532f322052656c656173652032000000"
    "0000000000000000000000009705064c6f74757320312d322d33204f532f3220"
    "436861727400000000000000000000000000000000000000";
