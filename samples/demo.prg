# The demo part program: the simulator's built-in part is a block
# 200 x 150 x 60 mm (top face at Z 0), a bore of radius 20 mm at X 60 Y 75
# and a sphere of radius 15 mm centred at X 150 Y 75 Z 20. The features
# fit the top plane, the bore and the sphere from their points.
units mm
tip T1 number 1 diameter 2.0 offset 0 0 0 angles 0 0
tip T2 number 2 diameter 2.0 offset 0 0 0 angles -90 -90
probe PROBE1 tips T1,T2

# Start-up: the simulator may report the machine unhomed; the host answers
# the homing question with OK.
init
activate T1
head T1
readhead

# Top plane.
move 20 20 30 speed 100
measure 20 20 0 0 0 1 name top-1
measure 180 20 0 0 0 1 name top-2
measure 180 130 0 0 0 1 name top-3
measure 20 130 0 0 0 1 name top-4
feature top plane top-* position 100 75 0 position-tol 0.01 direction 0 0 1 direction-tol 0.05 form-tol 0.005

# Front plane (Y 0), approached from -Y.
move 20 -20 30
measure 30 0 -20 0 -1 0 name front-1
measure 100 0 -40 0 -1 0 name front-2
measure 170 0 -20 0 -1 0 name front-3
move 100 -20 30

# The bore: down its axis, four points at Z -20.
move 60 75 30
move 60 75 -20
measure 80 75 -20 -1 0 0 name bore-1
measure 60 95 -20 0 -1 0 name bore-2
measure 40 75 -20 1 0 0 name bore-3
measure 60 55 -20 0 1 0 name bore-4
feature bore circle bore-* position 60 75 -20 position-tol 0.01 diameter 40 size-tol 0.01
move 60 75 30

# The sphere: the pole and four points on its equator, each approached
# from above its side and left upwards again (a straight line from one side
# to the next would run into the ball).
move 150 75 60
measure 150 75 35 0 0 1 name sphere-1
move 175 75 40
measure 165 75 20 1 0 0 name sphere-2
move 175 75 40
move 150 100 40
measure 150 90 20 0 1 0 name sphere-3
move 150 100 40
move 125 75 40
measure 135 75 20 -1 0 0 name sphere-4
move 125 75 40
move 150 50 40
measure 150 60 20 0 -1 0 name sphere-5
feature sphere sphere sphere-* position 150 75 20 position-tol 0.01 radius 15 size-tol 0.01

# A move sequence without waiting for each move, then an arc over the part.
&move 150 50 80
&moverel 0 50 0
&moverel -100 0 0
sync
arc 50 50 80 50 75 80 speed 50
read

# A work-piece system: store the current alignment on the controller under
# DEMO, read it back and look at it.
align 10 20 30
custom 155 DEMO
custom 152 DEMO
wait 1000
custom 153
custom 150
custom 151
close
