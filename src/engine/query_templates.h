#pragma once

#include <string_view>

namespace abonentary::templates {

// The eight query texts, word for word: the run of blanks after WHERE and the
// trailing blanks of the town query are part of them and mean nothing to the engine.
inline constexpr std::u16string_view TownSearch = u"SELECT Fio, Ul, Dom, Kv, Tel\n"
                                                  u"FROM \"gphones.db\" Country\n"
                                                  u"WHERE   (Fio Like :Name_param and Tel Like :Name_param5 \n"
                                                  u"and Ul Like :Name_param2 and Dom Like :Name_param3 \n"
                                                  u"and Kv Like :Name_param4)";

inline constexpr std::u16string_view DistrictSearch = u"SELECT Fio, Np, Ul, Dom, Kv, Tel\n"
                                                      u"FROM \"pphones.db\" Country\n"
                                                      u"WHERE   (Np Like :Name_param1 and Fio Like :Name_param\n"
                                                      u"and Tel Like :Name_param2)";

inline constexpr std::u16string_view OrganizationSearch = u"SELECT Naim, Otdel, Tel\n"
                                                          u"FROM \"prphones.db\" Country\n"
                                                          u"WHERE   (Naim Like :Name_param and Tel Like :Name_param1)";

inline constexpr std::u16string_view AddressLookup = u"SELECT Naim, Point, Ul, Dom, Kv\n"
                                                     u"FROM \"pradres.db\" Country\n"
                                                     u"WHERE   (Naim Like :Name_param)";

inline constexpr std::u16string_view GlobalDistrictSearch = u"SELECT Fio, Np, Ul, Dom, Kv, Tel\n"
                                                            u"FROM \"pphones.db\" Country\n"
                                                            u"WHERE   (Fio Like :Name_param and Tel Like :Name_param2)";

inline constexpr std::u16string_view GlobalTownSearch = u"SELECT Fio, Ul, Dom, Kv, Tel\n"
                                                        u"FROM \"gphones.db\" Country\n"
                                                        u"WHERE   (Fio Like :Name_param and Tel Like :Name_param1)";

inline constexpr std::u16string_view CodesByRegion = u"SELECT Obl, Np, Kod\n"
                                                     u"FROM \"kod.db\" Country\n"
                                                     u"WHERE   (Obl Like :Name_param1)";

inline constexpr std::u16string_view CodesBySettlement = u"SELECT Obl, Np, Kod\n"
                                                         u"FROM \"kod.db\" Country\n"
                                                         u"WHERE   (Np Like :Name_param1)";

} // namespace abonentary::templates
