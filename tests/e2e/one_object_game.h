// The smallest game that runs code: one room holding one instance of one
// object, whose create event runs the given bytecode (ending in "exit.i").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"

inline std::vector<uint8_t> OneObjectGame(const std::string& createCode) {
    datafile::GameDataWriter w;
    const int create = w.addCode("qnl_Object_obj_Create_0", createCode);
    datafile::GameObject o;
    o.name = "obj";
    o.events = {{0, 0, create}};
    const int obj = w.addObject(o);
    datafile::GameRoom room;
    room.name = "room_only";
    datafile::RoomInstance i;
    i.object = obj;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    return w.build();
}
